# vorpin_layer_root(OUT LAYER): a folder in the build tree that holds links to
# the headers of one layer and nothing else, set in OUT.
#   core:      framework/core/      -> src/framework/core
#   framework: framework/<entry>    -> every entry of src/framework except core
#   shell:     shell/, manifest/    -> src/shell, manifest
# A header reaches each includer through one path only, so `#pragma once` holds.
function(vorpin_layer_root OUT LAYER)
  set(root "${CMAKE_BINARY_DIR}/layers/${LAYER}")
  set(src "${CMAKE_SOURCE_DIR}/src")
  file(REMOVE_RECURSE "${root}")
  if(LAYER STREQUAL "core")
    file(MAKE_DIRECTORY "${root}/framework")
    file(CREATE_LINK "${src}/framework/core" "${root}/framework/core" SYMBOLIC)
  elseif(LAYER STREQUAL "framework")
    file(MAKE_DIRECTORY "${root}/framework")
    file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE "${src}/framework" "${src}/framework/*")
    foreach(entry IN LISTS entries)
      if(NOT entry STREQUAL "core")
        file(CREATE_LINK "${src}/framework/${entry}" "${root}/framework/${entry}" SYMBOLIC)
      endif()
    endforeach()
  elseif(LAYER STREQUAL "shell")
    file(MAKE_DIRECTORY "${root}")
    file(CREATE_LINK "${src}/shell" "${root}/shell" SYMBOLIC)
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/manifest" "${root}/manifest" SYMBOLIC)
  else()
    message(FATAL_ERROR "unknown layer ${LAYER}")
  endif()
  set(${OUT} "${root}" PARENT_SCOPE)
endfunction()
