# The editor's fonts: the icon font "QSD-Icons-Regular.otf", built from its glyph source by
# tools/qsd-iconfont once per build into the shared fonts folder (${QSD_FONTS_DIR}, beside the text
# fonts of platform/QuartzCore), and a copy of it and of the text fonts in every view bundle.
set(QSD_ICON_FONT_TOOL "${CMAKE_SOURCE_DIR}/tools/qsd-iconfont/qsd_iconfont.py")
set(QSD_ICON_FONT_SOURCE "${CMAKE_SOURCE_DIR}/tools/qsd-iconfont/icons.glyphs")
set(QSD_ICON_FONT_NAME QSD-Icons-Regular.otf)

# qsd_add_icon_font(): the rule that builds the icon font and its target `qsd_icon_font`; called
# once, by tools/qsd-iconfont. The same source gives the same bytes.
function(qsd_add_icon_font)
  set(output "${QSD_FONTS_DIR}/${QSD_ICON_FONT_NAME}")
  add_custom_command(OUTPUT "${output}"
    COMMAND Python3::Interpreter "${QSD_ICON_FONT_TOOL}" "${QSD_ICON_FONT_SOURCE}" "${output}"
    DEPENDS "${QSD_ICON_FONT_SOURCE}" "${QSD_ICON_FONT_TOOL}"
    COMMENT "Icon font ${QSD_ICON_FONT_NAME}" VERBATIM)
  add_custom_target(qsd_icon_font ALL DEPENDS "${output}")
endfunction()

# qsd_add_editor_fonts(<bundle target> <code> <resources folder> <install folder>): places
# the icon font "QSD-Icons-Regular.otf" and the text fonts in the effect's view bundle.
function(qsd_add_editor_fonts target code resources_dir install_dir)
  set(inputs)
  set(outputs)
  foreach(font ${QSD_ICON_FONT_NAME} ${QSD_FONT_FILES})
    list(APPEND inputs "${QSD_FONTS_DIR}/${font}")
    list(APPEND outputs "${resources_dir}/${font}")
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${resources_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy ${inputs} "${resources_dir}"
    DEPENDS ${inputs}
    COMMENT "Editor fonts of ${target}" VERBATIM)
  add_custom_target(${target}_fonts DEPENDS ${outputs})
  add_dependencies(${target}_fonts qsd_icon_font qsd_editor_fonts)
  add_dependencies(${target} ${target}_fonts)
  set_property(TARGET ${target} PROPERTY QSD_EDITOR_FONTS_DIR "${resources_dir}")
  set_property(GLOBAL APPEND PROPERTY QSD_EDITOR_VIEW_RESOURCES "${resources_dir}")
  install(FILES ${outputs} DESTINATION "${install_dir}")
endfunction()
