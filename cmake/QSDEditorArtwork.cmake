# The editor's background textures "noised-ottoman.jpg" and "noise_dark.png": made once per build
# by tools/qsd-artwork into the build's shared resources (beside the fonts) and copied into each
# view bundle; `cmake --install` copies them with the bundle.
set(QSD_ARTWORK_DIR "${CMAKE_BINARY_DIR}/Resources/Artwork")
# Each texture also decoded, as a pixel file the editor reads without decoding.
set(QSD_TEXTURE_FILES noised-ottoman.jpg noise_dark.png noised-ottoman.pixels noise_dark.pixels)

# qsd_add_editor_textures(): the rule that makes the textures and its target `qsd_editor_textures`;
# called once, by tools/qsd-artwork.
function(qsd_add_editor_textures)
  list(TRANSFORM QSD_TEXTURE_FILES PREPEND "${QSD_ARTWORK_DIR}/" OUTPUT_VARIABLE textures)
  add_custom_command(OUTPUT ${textures}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${QSD_ARTWORK_DIR}"
    COMMAND qsd-artwork textures "${QSD_ARTWORK_DIR}"
    DEPENDS qsd-artwork
    COMMENT "Editor background textures" VERBATIM)
  add_custom_target(qsd_editor_textures DEPENDS ${textures})
endfunction()

# qsd_add_editor_artwork(<bundle target> <code> <resources folder> <install folder>): places the
# background textures in the effect's view bundle.
function(qsd_add_editor_artwork target code resources_dir install_dir)
  list(TRANSFORM QSD_TEXTURE_FILES PREPEND "${QSD_ARTWORK_DIR}/" OUTPUT_VARIABLE textures)
  qsd_copy_into_bundle(${target} artwork "Background textures of ${target}" "${resources_dir}"
    INSTALL "${install_dir}"
    FILES ${textures} PRODUCER qsd_editor_textures)
endfunction()
