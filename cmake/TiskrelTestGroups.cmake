# Run after a test program is linked (cmake -P): lists its tests and writes
# one CTest test per group of them. A group is a test suite, or a part of a
# large one; it runs in one process, so Qt, the fonts and the sanitizers
# start once per group instead of once per test. A failure still shows
# each failing test by name in the group's output (gtest's summary), and
# the group's name says where to look.
#
# In:  TEST_EXECUTABLE, CTEST_FILE, PREFIX, GROUP_SIZE, SOURCE_DIR, LABELS
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  TIMEOUT 120
  OUTPUT_VARIABLE output
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# Suites and their tests, in the program's order.
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
set(suites)
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(APPEND suites "${suite}")
    set(tests_${key})
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    list(APPEND tests_${key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(quoted out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

set(script "")
quoted(program "${TEST_EXECUTABLE}")
quoted(environment "TISKREL_SOURCE_DIR=${SOURCE_DIR}")
quoted(labels "${LABELS}")
foreach(suite IN LISTS suites)
  string(MAKE_C_IDENTIFIER "${suite}" key)
  set(tests ${tests_${key}})
  list(LENGTH tests count)
  if(count EQUAL 0)
    continue()
  endif()
  # Parts of at most GROUP_SIZE tests, as even as they can be.
  math(EXPR parts "(${count} + ${GROUP_SIZE} - 1) / ${GROUP_SIZE}")
  math(EXPR per_part "(${count} + ${parts} - 1) / ${parts}")
  set(part 1)
  set(index 0)
  while(index LESS count)
    if(parts EQUAL 1)
      set(name "${PREFIX}.${suite}")
      set(filter "${suite}.*")
    else()
      set(name "${PREFIX}.${suite}.part${part}")
      set(filter "")
      set(taken 0)
      while(index LESS count AND taken LESS per_part)
        list(GET tests ${index} test)
        if(filter STREQUAL "")
          set(filter "${suite}.${test}")
        else()
          string(APPEND filter ":${suite}.${test}")
        endif()
        math(EXPR index "${index} + 1")
        math(EXPR taken "${taken} + 1")
      endwhile()
      math(EXPR part "${part} + 1")
    endif()
    if(parts EQUAL 1)
      set(index ${count})
    endif()
    quoted(qname "${name}")
    quoted(qfilter "--gtest_filter=${filter}")
    string(APPEND script "add_test(${qname} ${program} ${qfilter})\n"
      "set_tests_properties(${qname} PROPERTIES ENVIRONMENT ${environment} LABELS ${labels})\n")
  endwhile()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
