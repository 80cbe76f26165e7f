# qsd_add_editor_artwork(<bundle target> <code> <resources folder> <install folder>): places
# the background textures "noised-ottoman.jpg" and "noise_dark.png" in the effect's view bundle.
function(qsd_add_editor_artwork target code resources_dir install_dir)
endfunction()
