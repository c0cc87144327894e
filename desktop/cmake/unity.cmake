# Unity builds: each target compiles its sources a few at a time as one unit, so the
# heavy outside headers (GLib, GTK, WebKitGTK, libsoup, GoogleTest, JSON) are parsed
# once per batch instead of once per source. Sources whose file-local names clash
# with a neighbour's are compiled on their own.
option(VORPIN_UNITY "Compile sources in batches" ON)
if(VORPIN_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# vorpin_unity_alone(SOURCES...): compiled as units of their own (relative to the
# calling folder; source properties belong to the folder that adds the target).
function(vorpin_unity_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
