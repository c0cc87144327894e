# vorpin_embed(TARGET DIR): a static library TARGET holding every file under DIR
# as a Brotli stream, with the table that defines vorpin::embedded_files().
#
# The generator rewrites its outputs only when their text changes; the stamp is
# what make compares, so an unchanged folder is not embedded again and an
# unchanged table is not compiled again.
function(vorpin_embed TARGET DIR)
  # The glob reads a relative DIR from the source folder, the command would from the build folder.
  get_filename_component(DIR "${DIR}" ABSOLUTE)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${DIR}/*")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}")
  set(blob "${out}/${TARGET}.bin")
  set(asm "${out}/${TARGET}.S")
  set(table "${out}/${TARGET}.cpp")
  set(stamp "${out}/${TARGET}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS "${blob}" "${asm}" "${table}"
    COMMAND vorpin_embed_gen "${DIR}" "${out}" "${TARGET}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS ${files} vorpin_embed_gen
    COMMENT "Embedding the web files of ${DIR}"
    VERBATIM)
  # Its own target so that the table exists before make looks at the sources
  # below; they are only byproducts and have no rule of their own.
  add_custom_target(${TARGET}_generate DEPENDS "${stamp}")
  add_library(${TARGET} STATIC "${asm}" "${table}")
  add_dependencies(${TARGET} ${TARGET}_generate)
  # The assembler reads the blob through .incbin, which no scanner sees.
  set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${blob}")
  target_link_libraries(${TARGET} PUBLIC vorpin_core)
endfunction()
