# qsd_add_editor_manual(<bundle target> <code> <resources folder> <install folder>): places
# the manual "<classPrefix>_Manual.pdf" in the effect's view bundle.
# tools/qsd-manual writes it from the built editor configuration (for the parameters' ranges,
# defaults and units and the factory presets), the effect's manual source
# plugins/<code>/manual/<code>.md and the keyboard chapter shared by every manual, with the fonts
# the editor ships. A source that misses a parameter or names an unknown one fails the build.
set(QSD_MANUAL_SHORTCUTS "${CMAKE_CURRENT_LIST_DIR}/../tools/qsd-manual/shortcuts.md")
get_filename_component(QSD_MANUAL_SHORTCUTS "${QSD_MANUAL_SHORTCUTS}" ABSOLUTE)
set(QSD_MANUAL_FONT_FILES NimbusSans-Regular.otf NimbusSans-Bold.otf NimbusSans-Italic.otf)

function(qsd_add_editor_manual target code resources_dir install_dir)
  get_target_property(config_source ${target} QSD_EDITOR_CONFIG_SOURCE)
  get_target_property(config_plist ${target} QSD_EDITOR_CONFIG_PLIST)
  if(NOT config_source OR NOT config_plist)
    message(FATAL_ERROR "qsd_add_editor_manual(${target}): the editor configuration rule has not run")
  endif()
  # The editor opens "<classPrefix>_Manual.pdf"; the file is named after "QSD<code>", so the
  # configuration must say the same.
  set(class_prefix "QSD${code}")
  file(READ "${config_source}" config_json)
  string(JSON configured ERROR_VARIABLE json_error GET "${config_json}" metadata classPrefix)
  if(json_error OR NOT configured STREQUAL class_prefix)
    message(FATAL_ERROR "${config_source}: metadata classPrefix is \"${configured}\", expected \"${class_prefix}\" "
                        "(the manual is ${class_prefix}_Manual.pdf)")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config_source}")

  set(source "${CMAKE_SOURCE_DIR}/plugins/${code}/manual/${code}.md")
  set(output "${resources_dir}/${class_prefix}_Manual.pdf")
  set(fonts)
  foreach(font ${QSD_MANUAL_FONT_FILES})
    list(APPEND fonts "${QSD_FONTS_DIR}/${font}")
  endforeach()
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${resources_dir}"
    COMMAND qsd-manual --config "${config_plist}" --source "${source}" --shortcuts "${QSD_MANUAL_SHORTCUTS}"
            --fonts "${QSD_FONTS_DIR}" --output "${output}"
    DEPENDS "${config_plist}" "${source}" "${QSD_MANUAL_SHORTCUTS}" ${fonts} qsd-manual
    COMMENT "Manual of ${target}" VERBATIM)
  add_custom_target(${target}_manual DEPENDS "${output}")
  add_dependencies(${target}_manual qsd_editor_fonts ${target}_config)
  add_dependencies(${target} ${target}_manual)
  set_property(TARGET ${target} PROPERTY QSD_EDITOR_MANUAL "${output}")
  install(FILES "${output}" DESTINATION "${install_dir}")
endfunction()
