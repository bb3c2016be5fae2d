# One static library per area of the application. Sources are the .cpp and
# .h files of the listed folders (relative to app/), picked up at configure
# time; adding a file to a folder needs no edit here.
function(tiskrel_app_module name)
  cmake_parse_arguments(M "" "" "DIRS;FILES;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS M_FILES)
    list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  target_precompile_headers(${name} REUSE_FROM tk_pch)
  # Only the entry point leaves app.so: fewer symbols to bind at start.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A test program per folder under tests/: every .cpp below it, linked with the
# given libraries and the shared test kit, its cases registered with CTest.
# The programs are made later, from tests/CMakeLists.txt, so that all of them
# share one source folder and the test kit's precompiled header stays valid.
function(tiskrel_test_suite name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TISKREL_TEST_SUITES ${name})
  set_property(GLOBAL PROPERTY TISKREL_TEST_${name}_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL PROPERTY TISKREL_TEST_${name}_LIBS ${T_LIBS})
  set_property(GLOBAL PROPERTY TISKREL_TEST_${name}_LABELS ${T_LABELS})
endfunction()

function(tiskrel_make_test_suites)
  get_property(suites GLOBAL PROPERTY TISKREL_TEST_SUITES)
  foreach(name IN LISTS suites)
    get_property(dir GLOBAL PROPERTY TISKREL_TEST_${name}_DIR)
    get_property(libs GLOBAL PROPERTY TISKREL_TEST_${name}_LIBS)
    get_property(labels GLOBAL PROPERTY TISKREL_TEST_${name}_LABELS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    add_executable(test_${name} ${sources})
    target_link_libraries(test_${name} PRIVATE ${libs} tk_test_support)
    set_target_properties(test_${name} PROPERTIES QT_TESTCASE_BUILDDIR ${CMAKE_BINARY_DIR}/tests)
    target_precompile_headers(test_${name} REUSE_FROM tk_test_support)
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TISKREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}" LABELS "${name};${labels}")
  endforeach()
endfunction()
