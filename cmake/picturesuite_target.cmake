# picturesuite_target: every target of the suite is made by this one function, so that the
# settings they share (language level, warnings, include root, moc/uic, test registration)
# are written once.
#
#   picturesuite_target(<LIBRARY|MODULE|PROGRAM|GTEST|QTEST> name
#                       SOURCES file...          the files, listed one by one
#                       [LINK target...]         PUBLIC for a LIBRARY, PRIVATE otherwise
#                       [DEFINES NAME=value...]  PRIVATE compile definitions
#                       [QT])                    run moc and uic (Q_OBJECT classes, .ui forms)
#
# LIBRARY  a static library; its users see the sources' root as include directory.
# MODULE   a shared object loaded at run time, not linked (a test's LD_PRELOAD shim).
# PROGRAM  an executable.
# GTEST    a GoogleTest executable with gtest_main, each test registered with ctest.
# QTEST    a Qt Test executable on the offscreen platform, registered as one ctest test.
# Tests see PICTURESUITE_TESTDATA, the folder of outside test pictures; define them only
# inside if(BUILD_TESTING).
function(picturesuite_target kind name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "QT" "" "SOURCES;LINK;DEFINES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "picturesuite_target(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "picturesuite_target(${name}): no SOURCES")
  endif()

  set(link_scope PRIVATE)
  set(qt ${arg_QT})
  if(kind STREQUAL "LIBRARY")
    add_library(${name} STATIC ${arg_SOURCES})
    set(link_scope PUBLIC)
  elseif(kind STREQUAL "MODULE")
    add_library(${name} MODULE ${arg_SOURCES})
  elseif(kind STREQUAL "PROGRAM")
    add_executable(${name} ${arg_SOURCES})
  elseif(kind STREQUAL "GTEST")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  elseif(kind STREQUAL "QTEST")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    set(qt ON)
  else()
    message(FATAL_ERROR "picturesuite_target(${name}): kind ${kind} is not LIBRARY, MODULE, PROGRAM, GTEST or QTEST")
  endif()
  if(kind MATCHES "TEST$")
    target_compile_definitions(${name} PRIVATE PICTURESUITE_TESTDATA="${PICTURESUITE_TESTDATA}")
  endif()

  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} ${link_scope} ${arg_LINK})
  target_compile_definitions(${name} PRIVATE ${arg_DEFINES})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                         -Woverloaded-virtual)
  if(qt)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON)
  else()
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
  endif()
endfunction()
