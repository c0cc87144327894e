# Precompiled headers for the layers over GLib: the GLib, GTK, libsoup and WebKitGTK
# headers (with the C++ library and JSON) are parsed once per build instead of once
# per source, where they are half of a source's compile time. Only outside headers
# go in, never the project's own, so the layer folders still decide which project
# header a source can include. The GTK-free core has none: its sources are small,
# and loading the header set costs them more than parsing what they include.
set(VORPIN_PCH_STD
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <utility> <vector>
  <nlohmann/json.hpp>)
set(VORPIN_PCH_GTK ${VORPIN_PCH_STD}
  <glib.h> <gio/gio.h> <gtk/gtk.h> <libsoup/soup.h> <webkit2/webkit2.h>)

# Only the sanitizer build uses them: GCC 12 loses their system-header mark for
# warnings found after inlining, so an optimised build reports -Warray-bounds
# inside <string> that it suppresses when the header is parsed.
set(VORPIN_PRECOMPILE ${VORPIN_SANITIZE})

# vorpin_precompile(TARGET HEADERS...): TARGET's own header set.
function(vorpin_precompile TARGET)
  if(NOT VORPIN_PRECOMPILE)
    return()
  endif()
  target_precompile_headers(${TARGET} PRIVATE ${ARGN})
endfunction()

# vorpin_precompile_like(FROM TARGET...): each TARGET uses FROM's header set as built
# for FROM (one build of it for all). The compile options of both must match, which
# GCC checks: -Winvalid-pch with -Werror stops a build that would fall back.
function(vorpin_precompile_like FROM)
  if(NOT VORPIN_PRECOMPILE)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    target_precompile_headers(${target} REUSE_FROM ${FROM})
  endforeach()
endfunction()
