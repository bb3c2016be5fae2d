# Keeps the areas of app/ apart (cmake -D APP_DIR=<app folder> -P this file).
#
# An area is a folder of app/ (clients/, gestion/...). A file of one area may
# include from another area only its services and models: the headers whose
# names end as below (a picker's item is a model). Every other header of an area is one of its screens,
# reached through the page registry (core/ui/page_registry.h), never included.
# The kit (core/) and the shell (focus/) include nothing of an area, and their
# libraries link none. The files at the root of app/ put the program together
# and may include anything.
set(shared_header "_(service|models|model|item|formats|format|kind|tree|labels|ticket)\\.h$")

if(NOT APP_DIR OR NOT IS_DIRECTORY "${APP_DIR}")
  message(FATAL_ERROR "APP_DIR must name the app folder")
endif()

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
    if(to STREQUAL from OR to STREQUAL "core")
      continue()
    endif()
    if(from STREQUAL "core" OR from STREQUAL "focus" OR to STREQUAL "focus" OR NOT header MATCHES "${shared_header}")
      list(APPEND offenders "app/${source}: includes ${header}")
    endif()
  endforeach()
endforeach()

# The libraries of the kit and of the shell link only the kit.
file(READ "${APP_DIR}/CMakeLists.txt" build)
foreach(library tk_core tk_kit tk_focus)
  string(REGEX MATCHALL "(tiskrel_app_module|target_link_libraries)\\(${library}[ \t\r\n][^)]*\\)" calls "${build}")
  foreach(call IN LISTS calls)
    string(REGEX MATCHALL "tk_[A-Za-z0-9_]+" linked "${call}")
    list(REMOVE_ITEM linked ${library} tk_base tk_pch tk_core tk_kit)
    foreach(area IN LISTS linked)
      list(APPEND offenders "app/CMakeLists.txt: ${library} links ${area}")
    endforeach()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES offenders)
if(offenders)
  foreach(offender IN LISTS offenders)
    message(NOTICE "${offender}")
  endforeach()
  list(LENGTH offenders count)
  message(FATAL_ERROR "${count} include(s) or link(s) above cross the areas' bounds. An area opens another area's "
                      "screens through the page registry (core/ui/page_registry.h); widgets several areas draw "
                      "live in core/widgets or core/ui.")
endif()
