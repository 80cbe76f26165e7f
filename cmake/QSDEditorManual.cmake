# qsd_add_editor_manual(<bundle target> <code> <resources folder> <install folder>): places
# the manual "<classPrefix>_Manual.pdf" in the effect's view bundle.
function(qsd_add_editor_manual target code resources_dir install_dir)
endfunction()
