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
endfunction()

# A test program per folder under tests/: every .cpp below it, linked with the
# given libraries and the shared test kit, its cases registered with CTest.
function(tiskrel_test_suite name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} tk_test_support)
  target_precompile_headers(test_${name} REUSE_FROM tk_test_support)
  gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${name};${T_LABELS}")
endfunction()
