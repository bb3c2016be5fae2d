# Keeps the floors of app/ apart (cmake -D APP_DIR=<app folder> -D LINKS_FILE=<the build's
# app/area_links.cmake> -P this file).
#
# Three floors: the kit (core/), each area's services and models (<area>/services, <area>/models:
# its backend client, records and formats of its own data), each area's screens (every other file
# of the area's folder). A file of one area may include from another area only its services and
# models; a services or models file includes no screen, of its own area or another. A screen of
# another area is reached through the page registry (core/ui/page_registry.h), never included.
# The kit (core/) and the shell (focus/) include nothing of an area. The files at the root of app/
# put the program together and may include anything.
#
# The links are read from the list the build writes of its own libraries (tiskrel_write_links in
# cmake/TiskrelHelpers.cmake): screens link no other screens library, services link no screens,
# the kit and the shell link no area, no services libraries stand in a cycle, and every library
# is the kit's, the shell's, the program's or made by its area's line with the links that line
# declares and the files of its own folder and floor: a library added beside the lines, a link
# added after them or a source moved between libraries is a special case.

cmake_minimum_required(VERSION 3.25)

if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "APP_DIR must name the app folder")
endif()
if(NOT LINKS_FILE OR NOT EXISTS "${LINKS_FILE}")
  message(FATAL_ERROR "LINKS_FILE must name the link list the build writes (app/area_links.cmake)")
endif()

# The floor of a file of app/: kit, shell, program, services or screens.
function(file_floor path out)
  string(REGEX MATCH "^[^/]+" top "${path}")
  if(NOT path MATCHES "/")
    set(${out} program PARENT_SCOPE)
  elseif(top STREQUAL "core")
    set(${out} kit PARENT_SCOPE)
  elseif(top STREQUAL "focus")
    set(${out} shell PARENT_SCOPE)
  elseif(path MATCHES "^[^/]+/(services|models)/")
    set(${out} services PARENT_SCOPE)
  else()
    set(${out} screens PARENT_SCOPE)
  endif()
endfunction()

set(offenders)
file(GLOB_RECURSE sources RELATIVE "${APP_DIR}" "${APP_DIR}/*.h" "${APP_DIR}/*.cpp")
foreach(source IN LISTS sources)
  if(NOT source MATCHES "/")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" from "${source}")
  if(from STREQUAL "pch" OR from STREQUAL "resources")
    continue()
  endif()
  file_floor("${source}" from_floor)
  file(STRINGS "${APP_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(NOT EXISTS "${APP_DIR}/${header}")
      continue() # a header of the toolkit or of a library
    endif()
    if(NOT header MATCHES "/")
      # The root's headers are the program's, above every area.
      list(APPEND offenders "app/${source}: includes ${header}")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" to "${header}")
    file_floor("${header}" to_floor)
    if(to STREQUAL "core")
      continue()
    endif()
    if(from_floor STREQUAL "kit" OR from_floor STREQUAL "shell")
      if(NOT to STREQUAL from)
        list(APPEND offenders "app/${source}: includes ${header}")
      endif()
    elseif(to STREQUAL "focus")
      list(APPEND offenders "app/${source}: includes ${header}")
    elseif(to_floor STREQUAL "screens" AND (from_floor STREQUAL "services" OR NOT to STREQUAL from))
      list(APPEND offenders "app/${source}: includes ${header}, a screen")
    endif()
  endforeach()
endforeach()

# The links, as the build made them.
set(TK_LIBRARIES)
include("${LINKS_FILE}")
if(NOT TK_LIBRARIES)
  message(FATAL_ERROR "${LINKS_FILE} lists no library")
endif()
set(allowed_kit kit)
set(allowed_shell kit)
set(allowed_services kit services)
set(allowed_screens kit services)
set(allowed_program kit services screens shell program)
foreach(library IN LISTS TK_LIBRARIES)
  set(floor "${TK_${library}_FLOOR}")
  if(NOT DEFINED allowed_${floor})
    list(APPEND offenders "${library}: a library beside the floors (an area's line in app/CMakeLists.txt makes its libraries)")
    continue()
  endif()
  set(beside ${TK_${library}_LINKS})
  if(TK_${library}_DECLARED)
    list(REMOVE_ITEM beside ${TK_${library}_DECLARED})
  endif()
  if(beside)
    list(JOIN beside " " beside)
    list(APPEND offenders "${library}: links ${beside} beside what its area's line declares")
  endif()
  # An area's library compiles its own folder's files, on its own floor.
  set(area "${TK_${library}_AREA}")
  foreach(source IN LISTS TK_${library}_SOURCES)
    file_floor("${source}" source_floor)
    if(NOT source MATCHES "^${area}/" OR NOT source_floor STREQUAL floor)
      list(APPEND offenders "${library} (${floor}): compiles ${source}")
    endif()
  endforeach()
  foreach(linked IN LISTS TK_${library}_LINKS)
    if(NOT linked IN_LIST TK_LIBRARIES)
      continue() # a library of the toolkit or of the system
    endif()
    set(linked_floor "${TK_${linked}_FLOOR}")
    if(NOT linked_floor IN_LIST allowed_${floor})
      list(APPEND offenders "${library} (${floor}): links ${linked} (${linked_floor})")
    endif()
  endforeach()
endforeach()

# No cycle among the services libraries: each reaches itself through no link.
foreach(library IN LISTS TK_LIBRARIES)
  if(NOT TK_${library}_FLOOR STREQUAL "services")
    continue()
  endif()
  set(reached)
  set(next ${TK_${library}_LINKS})
  while(next)
    list(POP_FRONT next linked)
    if(linked IN_LIST reached OR NOT linked IN_LIST TK_LIBRARIES)
      continue()
    endif()
    list(APPEND reached ${linked})
    list(APPEND next ${TK_${linked}_LINKS})
  endwhile()
  if(library IN_LIST reached)
    list(APPEND offenders "${library}: reaches itself through its links")
  endif()
endforeach()

list(REMOVE_DUPLICATES offenders)
if(offenders)
  foreach(offender IN LISTS offenders)
    message(NOTICE "${offender}")
  endforeach()
  list(LENGTH offenders count)
  message(FATAL_ERROR "${count} include(s) or link(s) above cross the floors. An area opens another area's "
                      "screens through the page registry (core/ui/page_registry.h); what it needs of another "
                      "area's data comes from that area's services library; what several areas share lives "
                      "in the kit (core/).")
endif()
