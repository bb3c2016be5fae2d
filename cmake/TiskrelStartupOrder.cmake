# The code app.so runs to the home shell's first frame, side by side.
#
# The functions the sign-in page and the home shell run on their way to
# their first frame were spread over the whole text of app.so, and every
# first touch of a page maps its whole 64 KB window: a few hundred KB of
# code made megabytes resident. Each function gets a section of its own
# (-ffunction-sections) and the linker places those of
# cmake/startup-order.txt first, in its order (sign-in page first, then what
# the home shell adds). The list is made by scripts/startup-order; a name
# it holds that the code no longer has is skipped without a word, so a
# stale list costs pages, never the link.
#
# Only where the layout is what is measured: the sanitized test build (the
# one CI makes) keeps its flags and its fast linker. mold has no ordering
# option; lld does.
set(TISKREL_STARTUP_ORDER_FILE ${CMAKE_SOURCE_DIR}/cmake/startup-order.txt)
if(NOT TISKREL_SANITIZE AND NOT TISKREL_FUZZ AND TISKREL_LLD AND EXISTS ${TISKREL_STARTUP_ORDER_FILE})
  set(TISKREL_STARTUP_ORDER ON)
else()
  set(TISKREL_STARTUP_ORDER OFF)
endif()

# For every target of the calling folder: one section per function.
macro(tiskrel_startup_order_sections)
  if(TISKREL_STARTUP_ORDER)
    add_compile_options(-ffunction-sections)
  endif()
endmacro()

# The shared library target, linked by lld with the list.
function(tiskrel_startup_order_link target)
  if(NOT TISKREL_STARTUP_ORDER)
    return()
  endif()
  # The last -fuse-ld wins over the top level's.
  target_link_options(${target} PRIVATE -fuse-ld=lld
    LINKER:--symbol-ordering-file=${TISKREL_STARTUP_ORDER_FILE} LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TISKREL_STARTUP_ORDER_FILE})
endfunction()
