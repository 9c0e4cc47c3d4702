# Precompiled headers: one for all crm_* libraries, built by the first of them (platform, the
# lowest layer), and one for all tests, built by crm_testsupport. GCC takes a precompiled header
# only where every macro it was built with is defined alike, so each is built by the target with
# the fewest Qt modules (each module adds a QT_<MODULE>_LIB macro), the libraries define no
# <name>_EXPORTS macro, and Qt Test's per-folder macros are dropped (below).
set(CRM_LIBRARY_PCH
  <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QDateTime> <QDir> <QFile>
  <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject> <QPointer> <QTimer>
  <functional> <memory> <optional> <vector>)
set(CRM_TEST_PCH
  <QtTest> <QSignalSpy> <QObject> <QString> <QStringList> <QList> <QDir> <QFile>
  <QFileInfo> <QTemporaryDir> <QJsonDocument> <QJsonObject> <QJsonArray> <QDateTime>
  <QProcess> <QWidget> <functional> <memory> <optional> <vector>)

# Qt Test defines the test's source and build folders as macros for QFINDTESTDATA, which the
# tests do not use (they find their files through CRM_SOURCE_DIR); kept, they would give every
# test folder a precompiled header of its own.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)

include(${CMAKE_CURRENT_LIST_DIR}/ProgramBuild.cmake)

# crm_library(<name> [RECURSE] DEPS <targets...>)
# One library from every .cpp/.h of the calling folder (RECURSE: and of its subfolders, as
# src/ui's feature folders): static, or shared when CRM_SHARED_LIBRARIES is on (see
# CrmBuildSettings.cmake).
function(crm_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  set(glob GLOB)
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} ${CRM_LIBRARY_TYPE} ${sources})
  # Every symbol is exported anyway; the macro would only keep the precompiled header apart.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  # Its headers are included as "<folder>/X.h" from an include root of its own that holds one
  # link to its folder: a target sees them only when it links the library, directly or through
  # another library, so an include that breaks the order of HACKING.md does not compile.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  get_property(owner GLOBAL PROPERTY CRM_LIBRARY_PCH_OWNER)
  if(owner)
    target_precompile_headers(${name} REUSE_FROM ${owner})
  else()
    set_property(GLOBAL PROPERTY CRM_LIBRARY_PCH_OWNER ${name})
    target_precompile_headers(${name} PRIVATE ${CRM_LIBRARY_PCH})
  endif()
endfunction()

# crm_tests(LABEL <label> DEPS <targets...>)
# Every tst_*.cpp of the calling folder becomes one Qt Test executable and one CTest test
# labelled with the subsystem folder's name. Tests run offscreen with a private profile.
function(crm_tests)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${ARG_LABEL}_${base})
    add_executable(${target} ${src})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE crm_testsupport ${ARG_DEPS} Qt6::Test)
    target_precompile_headers(${target} REUSE_FROM crm_testsupport)
    # The tests include their own .moc files: the generated moc file of the target is empty
    # and needs no precompiled header (loading one costs seconds).
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    crm_add_test(NAME ${ARG_LABEL}/${base} LABEL ${ARG_LABEL} COMMAND $<TARGET_FILE:${target}>)
  endforeach()
endfunction()

# crm_add_test(NAME <name> LABEL <label> COMMAND <program> [<arguments>...])
# One CTest test with the environment every test of the tree runs in: offscreen, pointed at the
# build and source trees. In a sanitized build the sanitizers write their reports into a folder
# of the test's own, and tests/support/run-sanitized.sh fails the test when any process of it
# (the test program or a program it started) left one.
function(crm_add_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL" "COMMAND" ${ARGN})
  set(environment QT_QPA_PLATFORM=offscreen CRM_BUILD_DIR=${CMAKE_BINARY_DIR}
      CRM_SOURCE_DIR=${CMAKE_SOURCE_DIR})
  set(command ${ARG_COMMAND})
  set(timeout 300)
  if(CRM_SANITIZE AND NOT CRM_SANITIZE STREQUAL "OFF")
    # Sanitized programs run several times slower; on a loaded machine far more.
    set(timeout 900)
    string(REPLACE "/" "_" folder ${ARG_NAME})
    set(reports ${CMAKE_BINARY_DIR}/sanitizer-reports/${folder})
    set(common log_path=${reports}/report)
    if(CRM_SANITIZE STREQUAL "address")
      list(APPEND environment
        "ASAN_OPTIONS=${common}:${CRM_ASAN_OPTIONS}"
        "UBSAN_OPTIONS=${common}:print_stacktrace=1:halt_on_error=1"
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/lsan.supp:print_suppressions=0")
    else()
      list(APPEND environment
        "TSAN_OPTIONS=${common}:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp:ignore_noninstrumented_modules=1:die_after_fork=0:second_deadlock_stack=1")
    endif()
    set(command bash ${CMAKE_SOURCE_DIR}/tests/support/run-sanitized.sh ${reports} ${command})
  endif()
  # Qt Test's watchdog ends a test function after 5 minutes; on a loaded machine a long data-driven
  # function may need as long as the whole test is given.
  math(EXPR function_timeout "${timeout} * 1000")
  list(APPEND environment QTEST_FUNCTION_TIMEOUT=${function_timeout})
  add_test(NAME ${ARG_NAME} COMMAND ${command})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${timeout}
    ENVIRONMENT "${environment}")
endfunction()

# crm_program_module(<name> ENTRY <function> SOURCES <files...> HEADERS <files...>
#                     LIBRARIES <targets...>)
# One of the program's own modules, libexec/corvane-crm/<name>.so, opened at its first use by
# ProgramModule (src/platform). It carries the note of this build, which the program reads
# before it maps the file, and shows the outside its entry point alone: nothing of the Qt
# modules it links or of its own code binds to anything else loaded in the process. HEADERS:
# the program's headers that its sources include, the entry point's among them; with the
# sources they make the build's identity (crm_program_build()).
function(crm_program_module name)
  cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;HEADERS;LIBRARIES" ${ARGN})
  foreach(file ${ARG_SOURCES} ${ARG_HEADERS})
    get_filename_component(file ${file} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY CRM_PROGRAM_BOUNDARY ${file})
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global: ${ARG_ENTRY};\n  local: *;\n};\n")
  add_library(${name} MODULE ${ARG_SOURCES}
              ${CMAKE_SOURCE_DIR}/src/platform/module/ProgramModuleNote.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/include/crm_platform
                             ${CMAKE_BINARY_DIR}/src/platform/generated)
  target_link_options(${name} PRIVATE -Wl,--version-script=${script})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
                        LIBRARY_OUTPUT_DIRECTORY ${CRM_LIBEXEC_DIR} LINK_DEPENDS ${script}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# crm_program_build()
# Writes ProgramBuild.h, the identity of this build that the program and its modules both carry
# (crm_program_build_identity() in ProgramBuild.cmake): the same sources give the same identity,
# so a new configure relinks nothing, and a module of other sources or of another toolchain
# names another build and is refused. An edit of one of the files configures again. Called once
# every module is declared. The layering/module_identity test makes it again from the inputs
# kept in program-build-inputs.cmake and compares it with what the modules carry.
function(crm_program_build)
  get_property(files GLOBAL PROPERTY CRM_PROGRAM_BOUNDARY)
  list(APPEND files ${CMAKE_SOURCE_DIR}/src/platform/ProgramModuleNote.h
       ${CMAKE_SOURCE_DIR}/src/platform/module/ProgramModuleNote.cpp)
  list(REMOVE_DUPLICATES files)
  list(SORT files)
  foreach(file ${files})
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${file} NORMALIZE in_sources)
    if(in_sources)
      set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
  endforeach()
  string(CONCAT toolchain "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}, "
         "Qt ${Qt6_VERSION}, sanitizer ${CRM_SANITIZE}")
  crm_program_build_identity(CRM_PROGRAM_BUILD "${PROJECT_VERSION}" "${toolchain}"
                             "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}" ${files})
  configure_file(${CMAKE_SOURCE_DIR}/src/platform/ProgramBuild.h.in
                 ${CMAKE_BINARY_DIR}/src/platform/generated/platform/ProgramBuild.h @ONLY)
  string(CONCAT inputs "set(version [==[${PROJECT_VERSION}]==])\n"
         "set(toolchain [==[${toolchain}]==])\nset(files [==[${files}]==])\n")
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/program-build-inputs.cmake CONTENT "${inputs}")
endfunction()
