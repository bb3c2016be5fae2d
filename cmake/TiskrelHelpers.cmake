# One static library of the application. Sources are the .cpp and .h files
# of the listed folders (relative to app/), picked up at configure time, and
# the listed files; adding a file to a folder needs no edit here.
function(tiskrel_app_module name)
  cmake_parse_arguments(M "" "" "DIRS;FILES;DEPS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS M_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${found})
  endforeach()
  foreach(file IN LISTS M_FILES)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${file})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/app)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  target_precompile_headers(${name} REUSE_FROM tk_pch)
  set_target_properties(${name} PROPERTIES JOB_POOL_COMPILE tiskrel_library_batches)
  # Only the entry point leaves app.so: fewer symbols to bind at start.
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET ${TISKREL_VISIBILITY}
    VISIBILITY_INLINES_HIDDEN ${TISKREL_INLINES_HIDDEN})
  set_property(GLOBAL APPEND PROPERTY TISKREL_SUITE_LIBS ${name})
endfunction()

# An area of the application, on two floors. Its services and models
# (<area>/services and <area>/models: the backend client, the records, the
# formats of its own data) make tk_<area>_services, which stands on the kit
# and on the other areas' services libraries named in SERVICES_DEPS. Every
# other file of the folder is a screen: they make tk_<area>, which stands on
# the kit, on the area's own services and on what DEPS names (other areas'
# services libraries, the settings engine, outside libraries), never on
# another area's screens. The link list of each is recorded for the layering
# test (tests/area_includes.cmake).
function(tiskrel_area area)
  cmake_parse_arguments(A "" "" "SERVICES_DEPS;DEPS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${area})
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "tiskrel_area(${area}): no folder ${dir}")
  endif()
  file(GLOB_RECURSE screens CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  file(GLOB_RECURSE services CONFIGURE_DEPENDS
       ${dir}/services/*.cpp ${dir}/services/*.h ${dir}/models/*.cpp ${dir}/models/*.h)
  set(deps tk_kit)
  if(services)
    list(REMOVE_ITEM screens ${services})
    tiskrel_app_module(tk_${area}_services FILES ${services} DEPS tk_kit ${A_SERVICES_DEPS})
    set_property(TARGET tk_${area}_services PROPERTY TISKREL_FLOOR services)
    set_property(TARGET tk_${area}_services PROPERTY TISKREL_AREA ${area})
    set_property(TARGET tk_${area}_services PROPERTY TISKREL_DECLARED_LINKS tk_kit ${A_SERVICES_DEPS})
    set_property(GLOBAL APPEND PROPERTY TISKREL_AREA_LIBS tk_${area}_services)
    list(APPEND deps tk_${area}_services)
  elseif(A_SERVICES_DEPS)
    message(FATAL_ERROR "${area} has no services or models folder for SERVICES_DEPS")
  endif()
  tiskrel_app_module(tk_${area} FILES ${screens} DEPS ${deps} ${A_DEPS})
  set_property(TARGET tk_${area} PROPERTY TISKREL_FLOOR screens)
  set_property(TARGET tk_${area} PROPERTY TISKREL_AREA ${area})
  set_property(TARGET tk_${area} PROPERTY TISKREL_DECLARED_LINKS ${deps} ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY TISKREL_AREA_LIBS tk_${area})
endfunction()

# Writes, for every library of the application defined in dir, its floor
# (kit, services, screens, or none), the libraries it links and what its
# line declared, and for an area's library its area and its sources
# (relative to dir): the layering test reads the file. Called before the
# sources are batched.
function(tiskrel_write_links dir file)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(content "# Written by the build (tiskrel_write_links): the application's libraries and their links.\n")
  foreach(target IN LISTS targets)
    if(NOT target MATCHES "^tk_")
      continue()
    endif()
    get_target_property(floor ${target} TISKREL_FLOOR)
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(declared ${target} TISKREL_DECLARED_LINKS)
    if(NOT floor)
      set(floor none)
    endif()
    if(NOT links)
      set(links "")
    endif()
    if(NOT declared)
      set(declared "${links}")
    endif()
    string(APPEND content "list(APPEND TK_LIBRARIES ${target})\n"
      "set(TK_${target}_FLOOR ${floor})\n"
      "set(TK_${target}_LINKS \"${links}\")\n"
      "set(TK_${target}_DECLARED \"${declared}\")\n")
    get_target_property(area ${target} TISKREL_AREA)
    if(area)
      get_target_property(sources ${target} SOURCES)
      set(relative)
      foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE)
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${dir})
        list(APPEND relative ${source})
      endforeach()
      string(APPEND content "set(TK_${target}_AREA ${area})\n" "set(TK_${target}_SOURCES \"${relative}\")\n")
    endif()
  endforeach()
  file(WRITE ${file} "${content}")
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

# The tests of a program, registered with CTest in groups that each run in
# one process (cmake/TiskrelTestGroups.cmake), once the program is linked.
set(TISKREL_TEST_GROUP_SIZE 16 CACHE STRING "Tests run in one process at most")
function(tiskrel_test_groups target prefix labels)
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${base}_groups.cmake
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${target}> -D CTEST_FILE=${base}_groups.cmake
      -D PREFIX=${prefix} -D GROUP_SIZE=${TISKREL_TEST_GROUP_SIZE} -D SOURCE_DIR=${CMAKE_SOURCE_DIR}
      -D "LABELS=${labels}" -P ${CMAKE_SOURCE_DIR}/cmake/TiskrelTestGroups.cmake
    VERBATIM)
  file(WRITE ${base}_include.cmake
    "if(EXISTS \"${base}_groups.cmake\")\n  include(\"${base}_groups.cmake\")\n"
    "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

function(tiskrel_make_test_suites)
  get_property(suites GLOBAL PROPERTY TISKREL_TEST_SUITES)
  foreach(name IN LISTS suites)
    get_property(dir GLOBAL PROPERTY TISKREL_TEST_${name}_DIR)
    get_property(libs GLOBAL PROPERTY TISKREL_TEST_${name}_LIBS)
    get_property(labels GLOBAL PROPERTY TISKREL_TEST_${name}_LABELS)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    add_executable(test_${name} ${sources})
    if(TISKREL_SHARED_SUITE)
      # The application's libraries come from the shared suite, never a
      # second copy of them in the program.
      get_property(suite_libs GLOBAL PROPERTY TISKREL_SUITE_LIBS)
      list(REMOVE_ITEM libs ${suite_libs})
      list(APPEND libs tk_suite)
    endif()
    target_link_libraries(test_${name} PRIVATE ${libs} tk_test_support)
    target_precompile_headers(test_${name} REUSE_FROM tk_test_support)
    # No header of a test program declares a QObject, so its automatic moc
    # file is empty: loading the precompiled header for it cost seconds.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/test_${name}_autogen/mocs_compilation.cpp
      TARGET_DIRECTORY test_${name} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # Position-dependent: its relocations are done at link time, not at
    # every start of the program.
    target_link_options(test_${name} PRIVATE -no-pie)
    set_target_properties(test_${name} PROPERTIES TISKREL_BATCH_SIZE ${TISKREL_TEST_UNITY_BATCH}
      JOB_POOL_COMPILE tiskrel_test_batches)
    tiskrel_test_groups(test_${name} ${name} "${name};${labels}")
  endforeach()
endfunction()

# Batches of sources compiled as one (a unity build). Written by hand rather
# than by CMake's own unity build because CMake names the sources by absolute
# path: each batch here names them relative to itself, so a fresh clone in
# another folder produces the same batches and hits the compiler cache.
# Sources that include their own moc output are left alone, and so are
# sources marked SKIP_UNITY_BUILD_INCLUSION (each must stay an object of its
# own) and sources that another target of the same folder compiles too:
# whether a file is compiled is a property of the folder, not of the target.
function(tiskrel_batch_target target shared)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  # Moc runs again only when a header it saw last time changes: a header
  # added to the target since would get no moc output in an incremental
  # build. A changed source list makes it run again.
  string(SHA1 listed "${sources}")
  set(listed_file ${binary_dir}/CMakeFiles/${target}_sources.sha1)
  if(EXISTS ${listed_file})
    file(READ ${listed_file} listed_before)
    if(NOT listed_before STREQUAL listed)
      file(REMOVE ${binary_dir}/${target}_autogen/timestamp)
    endif()
  endif()
  file(WRITE ${listed_file} ${listed})
  set(batchable)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(header_only ${path} TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
    get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
    get_source_file_property(apart ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(header_only OR generated OR apart OR NOT EXISTS ${path} OR path IN_LIST shared)
      continue()
    endif()
    file(STRINGS ${path} own_moc REGEX "#include \"[^\"]+\\.moc\"")
    if(own_moc)
      continue()
    endif()
    list(APPEND batchable ${path})
  endforeach()
  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()
  get_target_property(per_batch ${target} TISKREL_BATCH_SIZE)
  if(NOT per_batch)
    set(per_batch ${TISKREL_UNITY_BATCH})
  endif()
  set(batch_dir ${binary_dir}/${target}_batches)
  set(index 0)
  set(in_batch 0)
  set(content "")
  set(batches)
  foreach(path IN LISTS batchable)
    file(RELATIVE_PATH relative ${batch_dir} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL per_batch)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}")
      list(APPEND batches ${batch_dir}/batch_${index}.cpp)
      math(EXPR index "${index} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${batch_dir}/batch_${index}.cpp CONTENT "${content}")
    list(APPEND batches ${batch_dir}/batch_${index}.cpp)
  endif()
  set_source_files_properties(${batchable} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${batches} TARGET_DIRECTORY ${target} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${batches})
endfunction()

# Every target defined below the given folder, batched.
function(tiskrel_batch_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(seen)
  set(shared)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\$<")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
        if(path IN_LIST seen)
          list(APPEND shared ${path})
        endif()
        list(APPEND seen ${path})
      endif()
    endforeach()
  endforeach()
  foreach(target IN LISTS targets)
    tiskrel_batch_target(${target} "${shared}")
  endforeach()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    tiskrel_batch_targets(${child})
  endforeach()
endfunction()
