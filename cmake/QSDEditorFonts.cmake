# qsd_add_editor_fonts(<bundle target> <code> <resources folder> <install folder>): places
# the icon font "QSD-Icons-Regular.otf" and the text fonts in the effect's view bundle.
function(qsd_add_editor_fonts target code resources_dir install_dir)
endfunction()
