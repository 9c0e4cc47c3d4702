# crm_library(<name> DEPS <targets...>)
# One static library from every .cpp/.h of the calling folder.
function(crm_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_precompile_headers(${name} PRIVATE
    <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QDateTime> <QDir> <QFile>
    <QFileInfo> <QJsonArray> <QJsonDocument> <QJsonObject> <QPointer> <QTimer>
    <functional> <memory> <optional> <vector>)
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
    # The tests of one folder share one precompiled header (Qt Test defines the folder).
    if(NOT pch_owner)
      set(pch_owner ${target})
      target_precompile_headers(${target} PRIVATE
        <QtTest> <QSignalSpy> <QObject> <QString> <QStringList> <QList> <QDir> <QFile>
        <QFileInfo> <QTemporaryDir> <QJsonDocument> <QJsonObject> <QJsonArray> <QDateTime>
        <QProcess> <QWidget> <functional> <memory> <optional> <vector>)
    else()
      target_precompile_headers(${target} REUSE_FROM ${pch_owner})
    endif()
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
  if(CRM_SANITIZE AND NOT CRM_SANITIZE STREQUAL "OFF")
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
        "TSAN_OPTIONS=${common}:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tsan.supp:second_deadlock_stack=1")
    endif()
    set(command bash ${CMAKE_SOURCE_DIR}/tests/support/run-sanitized.sh ${reports} ${command})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${command})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300
    ENVIRONMENT "${environment}")
endfunction()

