# qsd_add_editor_artwork(<bundle target> <code> <resources folder> <install folder>): places
# the background textures "noised-ottoman.jpg" and "noise_dark.png" in the effect's view bundle.
# The textures are made once per build by tools/qsd-artwork (into the build's shared resources,
# beside the fonts) and copied into each bundle; `cmake --install` copies them with the bundle.
set(QSD_ARTWORK_DIR "${CMAKE_BINARY_DIR}/Resources/Artwork")
set(QSD_TEXTURE_FILES noised-ottoman.jpg noise_dark.png)

function(qsd_add_editor_artwork target code resources_dir install_dir)
  set(textures)
  foreach(file ${QSD_TEXTURE_FILES})
    list(APPEND textures "${QSD_ARTWORK_DIR}/${file}")
  endforeach()
  # One rule makes them, in the directory of the first bundle; the others depend on its target.
  if(NOT TARGET qsd_editor_textures)
    add_custom_command(OUTPUT ${textures}
      COMMAND ${CMAKE_COMMAND} -E make_directory "${QSD_ARTWORK_DIR}"
      COMMAND qsd-artwork textures "${QSD_ARTWORK_DIR}"
      DEPENDS qsd-artwork
      COMMENT "Editor background textures" VERBATIM)
    add_custom_target(qsd_editor_textures DEPENDS ${textures})
  endif()
  set(copies)
  foreach(file ${QSD_TEXTURE_FILES})
    list(APPEND copies "${resources_dir}/${file}")
  endforeach()
  add_custom_command(OUTPUT ${copies}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${resources_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${textures} "${resources_dir}"
    DEPENDS ${textures} qsd_editor_textures
    COMMENT "Background textures of ${target}" VERBATIM)
  add_custom_target(${target}_artwork DEPENDS ${copies})
  add_dependencies(${target}_artwork qsd_editor_textures)
  add_dependencies(${target} ${target}_artwork)
  install(FILES ${copies} DESTINATION "${install_dir}")
endfunction()
