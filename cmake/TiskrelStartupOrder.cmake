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

# Its relative relocations packed (DT_RELR): a word per run of addresses
# instead of 24 bytes each, half a megabyte less to read at every start.
# glibc loads such a library only if it asks for the GLIBC_ABI_DT_RELR
# version, which lld 14 does not write: a reference to the symbol of that
# version makes it. Only where the C library has it.
set(tiskrel_relr_need_source "// Written by cmake/TiskrelStartupOrder.cmake.
// Packed relative relocations are read only by a C library that knows them:
// this reference makes the library ask for that version of it.
extern \"C\" const char GLIBC_ABI_DT_RELR;
extern \"C\" __attribute__((used, visibility(\"hidden\"))) const void* const tiskrel_relr_need = &GLIBC_ABI_DT_RELR;
")
if(TISKREL_STARTUP_ORDER)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld -Wl,--pack-dyn-relocs=relr)
  check_cxx_source_compiles("${tiskrel_relr_need_source}int main() { return tiskrel_relr_need != nullptr; }"
    TISKREL_HAVE_RELR)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# The shared library target, linked by lld with the list.
function(tiskrel_startup_order_link target)
  if(NOT TISKREL_STARTUP_ORDER)
    return()
  endif()
  # The last -fuse-ld wins over the top level's.
  target_link_options(${target} PRIVATE -fuse-ld=lld
    LINKER:--symbol-ordering-file=${TISKREL_STARTUP_ORDER_FILE} LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TISKREL_STARTUP_ORDER_FILE})
  if(TISKREL_HAVE_RELR)
    set(need ${CMAKE_CURRENT_BINARY_DIR}/${target}_relr_need.cpp)
    file(CONFIGURE OUTPUT ${need} CONTENT "${tiskrel_relr_need_source}")
    target_sources(${target} PRIVATE ${need})
    set_source_files_properties(${need} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    target_link_options(${target} PRIVATE LINKER:--pack-dyn-relocs=relr)
  endif()
endfunction()
