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

# qsd_add_editor_fonts(<bundle target> <code> <resources folder> <install folder>): places the icon font
# "QSD-Icons-Regular.otf" and the text fonts in the effect's view bundle. qsd_editor_fonts (the
# text fonts) depends on the icon font's target, so it stands for both.
function(qsd_add_editor_fonts target code resources_dir install_dir)
  list(TRANSFORM QSD_FONT_FILES PREPEND "${QSD_FONTS_DIR}/" OUTPUT_VARIABLE fonts)
  qsd_copy_into_bundle(${target} fonts "Editor fonts of ${target}" "${resources_dir}"
    INSTALL "${install_dir}"
    FILES "${QSD_FONTS_DIR}/${QSD_ICON_FONT_NAME}" ${fonts} PRODUCER qsd_editor_fonts)
  set_property(GLOBAL APPEND PROPERTY QSD_EDITOR_VIEW_RESOURCES "${resources_dir}")
endfunction()

# qsd_add_editor_font_cache(<bundle target> <view resources folder> <files...>): fontconfig's cache
# of the view bundle's Resources folder, made by fc-cache into "FontCache" beside it once every
# resource <files...> is in place, so that opening the editor registers its fonts without reading
# them. Fontconfig trusts the cache only while the folder is unchanged since: a folder changed
# later (or installed elsewhere, where the cache is not copied) has its fonts read as before.
find_program(QSD_FC_CACHE fc-cache)
function(qsd_add_editor_font_cache target resources_dir)
  if(NOT QSD_FC_CACHE)
    return()
  endif()
  get_filename_component(cache_dir "${resources_dir}/../FontCache" ABSOLUTE)
  set(conf "${CMAKE_CURRENT_BINARY_DIR}/${target}-fontcache.conf")
  file(CONFIGURE OUTPUT "${conf}" CONTENT "<fontconfig><cachedir>@cache_dir@</cachedir></fontconfig>\n" @ONLY)
  set(stamp "${cache_dir}/CACHEDIR.TAG")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${cache_dir}"
    COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${conf} ${QSD_FC_CACHE} --really-force "${resources_dir}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${ARGN} "${conf}"
    COMMENT "Font cache of ${target}" VERBATIM)
  add_custom_target(${target}_fontcache DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_fontcache)
endfunction()
