# qsd_add_editor_manual(<bundle target> <code> <config plist> <resources folder> <install folder>):
# places the manual "QSD<code>_Manual.pdf" (the editor opens "<classPrefix>_Manual.pdf";
# tools/qsd-manual refuses a configuration whose classPrefix is not "QSD<code>") in the effect's
# view bundle.
# tools/qsd-manual writes it from the built editor configuration <config plist> (for the parameters'
# ranges, defaults and units and the factory presets), the effect's manual source
# plugins/<code>/manual/<code>.md and the keyboard chapter shared by every manual, with the fonts
# the editor ships. A source that misses a parameter or names an unknown one fails the build.
set(QSD_MANUAL_SHORTCUTS "${CMAKE_CURRENT_LIST_DIR}/../tools/qsd-manual/shortcuts.md")
get_filename_component(QSD_MANUAL_SHORTCUTS "${QSD_MANUAL_SHORTCUTS}" ABSOLUTE)
set(QSD_MANUAL_FONT_FILES NimbusSans-Regular.otf NimbusSans-Bold.otf NimbusSans-Italic.otf)

function(qsd_add_editor_manual target code config_plist resources_dir install_dir)
  set(source "${CMAKE_SOURCE_DIR}/plugins/${code}/manual/${code}.md")
  set(output "${resources_dir}/QSD${code}_Manual.pdf")
  list(TRANSFORM QSD_MANUAL_FONT_FILES PREPEND "${QSD_FONTS_DIR}/" OUTPUT_VARIABLE fonts)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${resources_dir}"
    COMMAND qsd-manual --config "${config_plist}" --source "${source}" --shortcuts "${QSD_MANUAL_SHORTCUTS}"
            --fonts "${QSD_FONTS_DIR}" --output "${output}"
    DEPENDS "${config_plist}" "${source}" "${QSD_MANUAL_SHORTCUTS}" ${fonts} qsd-manual
    COMMENT "Manual of ${target}" VERBATIM)
  add_custom_target(${target}_manual DEPENDS "${output}")
  add_dependencies(${target}_manual qsd_editor_fonts ${target}_config)
  add_dependencies(${target} ${target}_manual)
  install(FILES "${output}" DESTINATION "${install_dir}")
endfunction()
