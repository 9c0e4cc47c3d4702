# The program and each of its modules carry the identity of this build, and it is the one that
# the inputs kept at configure give when made again: nothing of it is random or of the moment,
# so a rebuild of the same sources gives the same modules.
#
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DPROGRAM=<file holding the program's
#         identity> -P check-module-identity.cmake
include(${BUILD_DIR}/program-build-inputs.cmake)
include(${SOURCE_DIR}/cmake/ProgramBuild.cmake)
crm_program_build_identity(expected "${version}" "${toolchain}" "${SOURCE_DIR}" "${BUILD_DIR}"
                           ${files})

file(GLOB modules ${BUILD_DIR}/libexec/corvane-crm/*.so)
set(failures 0)
foreach(file ${PROGRAM} ${modules})
  file(STRINGS ${file} carried REGEX "^[0-9]+\\.[0-9]+\\.[0-9]+-[0-9a-f]+$")
  if(NOT carried STREQUAL expected)
    message("FAIL: ${file} carries \"${carried}\", made again: \"${expected}\"")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
list(LENGTH modules count)
if(count EQUAL 0)
  message("FAIL: no module in ${BUILD_DIR}/libexec/corvane-crm")
  math(EXPR failures "${failures} + 1")
endif()
message("module identity: ${failures} failures")
if(failures)
  message(FATAL_ERROR "the build's identity is not the one its inputs give")
endif()
