# Build-wide switches. The defaults give the program as run.sh builds it; scripts/test.sh turns
# on the sanitizers and shared libraries for the test build.
#
# CRM_SANITIZE
#   OFF      no sanitizer (default)
#   address  AddressSanitizer + UndefinedBehaviorSanitizer; UBSan stops at its first finding.
#            The test build.
#   thread   ThreadSanitizer, run by hand now and then (never together with address).
# Sanitized builds use -O1 -g1 whatever the build type: fast enough to run, cheap to compile,
# still with file and line in every report.
#
# CRM_SHARED_LIBRARIES
#   Builds crm_* as shared libraries: each test executable then links in a fraction of the time
#   and space. The installed program is built with static ones.
set(CRM_SANITIZE OFF CACHE STRING "Sanitizer of the build: OFF, address (ASan+UBSan) or thread")
set_property(CACHE CRM_SANITIZE PROPERTY STRINGS OFF address thread)
option(CRM_SHARED_LIBRARIES "Build the crm_* libraries as shared libraries" OFF)

if(CRM_SHARED_LIBRARIES)
  set(CRM_LIBRARY_TYPE SHARED)
else()
  set(CRM_LIBRARY_TYPE STATIC)
endif()

if(CRM_SANITIZE STREQUAL "address")
  set(crm_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(CRM_SANITIZE STREQUAL "thread")
  set(crm_sanitizer_flags -fsanitize=thread)
elseif(CRM_SANITIZE AND NOT CRM_SANITIZE STREQUAL "OFF")
  message(FATAL_ERROR "CRM_SANITIZE must be OFF, address or thread, not '${CRM_SANITIZE}'")
endif()
# ASan's run-time options for the tests (crm_add_test() adds where reports go).
set(CRM_ASAN_OPTIONS "detect_leaks=1:check_initialization_order=1")
if(crm_sanitizer_flags)
  # These come after the build type's flags on the command line, so they win.
  add_compile_options(${crm_sanitizer_flags} -fno-omit-frame-pointer -O1 -g1)
  add_link_options(${crm_sanitizer_flags})
endif()

# mold links the ~80 executables of a test build in a fraction of ld's time.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=mold CRM_HAVE_MOLD)
if(CRM_HAVE_MOLD)
  add_link_options(-fuse-ld=mold)
endif()
