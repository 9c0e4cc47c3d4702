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
    add_test(NAME ${ARG_LABEL}/${base} COMMAND ${target})
    set_tests_properties(${ARG_LABEL}/${base} PROPERTIES
      LABELS ${ARG_LABEL}
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CRM_BUILD_DIR=${CMAKE_BINARY_DIR};CRM_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()
