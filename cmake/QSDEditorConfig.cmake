# qsd_add_editor_config(<bundle target> CODE <code> [SOURCE <file>]): builds the editor's
# configuration "config.plist" from its readable source (default plugins/<code>/config/<code>.json)
# with tools/qsd-config and places it in the effect's view bundle:
#   <Effect>.component/Contents/Resources/QSD<code>_CocoaViewFactory.bundle/Contents/Resources/config.plist
# The label images and the logo in it are rendered by tools/qsd-artwork with the editor's text
# fonts (QSD_FONTS_DIR) and also left decoded beside it ("decoded-<key>.pixels"). The same source
# gives the same bytes; `cmake --install` copies them with the bundle.
# The system interpreter (Debian's python3, from scripts/deps.sh) when there is one: it starts in a
# fraction of the time a version-manager shim takes, and only the standard library is needed.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QSD_CONFIG_TOOL "${CMAKE_SOURCE_DIR}/tools/qsd-config/qsd_config.py")

# The view bundle's other resources, each kind from its own rule file: fonts (the icon font and
# the text fonts), artwork (background textures), the manual. Each defines
# qsd_add_editor_<kind>(<bundle target> <code> [<config plist>] <resources folder> <install folder>);
# the manual, made from the built configuration, takes its path.
include(${CMAKE_CURRENT_LIST_DIR}/QSDEditorFonts.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/QSDEditorArtwork.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/QSDEditorManual.cmake)

# qsd_add_parameter_facts(<code>): what the effect's parameter table tells its editor, written by
# the effect's facts tool qsd-<code>-facts (tools/qsd-config/ParameterFactsMain.cpp linked with
# QSD::<code>) into <binary folder>/facts/: QSD<code>Facts.json (the configuration's parameter
# facts, merged with the authored source by qsd-config) and QSD<code>HostViewRows.inc (the rows of
# the host view's data). The tool leaves a file of unchanged text alone and the rule tells Ninja
# so (byproducts are checked again), so a change to the processor alone rebuilds no editor part.
# Sets QSD_FACTS_JSON and QSD_HOST_VIEW_ROWS in the caller's scope.
function(qsd_add_parameter_facts code)
  string(TOLOWER "${code}" lower)
  set(tool qsd-${lower}-facts)
  add_executable(${tool} "${CMAKE_SOURCE_DIR}/tools/qsd-config/ParameterFactsMain.cpp")
  target_compile_definitions(${tool} PRIVATE "QSD_FACTS_HEADER=\"QSD${code}Parameters.h\""
                             "QSD_FACTS_DESCRIPTION=QSD${code}Parameters::kDescription")
  target_link_libraries(${tool} PRIVATE qsd_parameter_facts QSD::${code})
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/facts")
  set(facts "${folder}/QSD${code}Facts.json")
  set(rows "${folder}/QSD${code}HostViewRows.inc")
  add_custom_command(OUTPUT "${folder}/facts.stamp"
    BYPRODUCTS "${facts}" "${rows}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
    COMMAND ${tool} "${facts}" "${rows}"
    COMMAND ${CMAKE_COMMAND} -E touch "${folder}/facts.stamp"
    DEPENDS ${tool}
    COMMENT "Parameter facts of ${code}" VERBATIM)
  add_custom_target(qsd_${lower}_facts DEPENDS "${folder}/facts.stamp")
  set(QSD_FACTS_JSON "${facts}" PARENT_SCOPE)
  set(QSD_HOST_VIEW_ROWS "${rows}" PARENT_SCOPE)
endfunction()

# The effect's own editor code (plugins/<code>/editor/: its host-view data, later its sketch) as
# the library QSD::<code>Editor over the shared editor framework. Its view classes
# (QSD<code>_CocoaView.cpp: the factory and the host view, which register themselves by name) go
# into the view bundle's library only.
function(qsd_add_effect_editor_library code)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/editor/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_CocoaView\\.cpp$")
  if(NOT sources)
    return()
  endif()
  string(TOLOWER "${code}" lower)
  # The host-view data takes its rows from the table (qsd_add_parameter_facts).
  add_library(qsd_${lower}_editor STATIC ${sources} "${QSD_HOST_VIEW_ROWS}")
  target_include_directories(qsd_${lower}_editor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/editor
                             PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/facts")
  target_link_libraries(qsd_${lower}_editor PUBLIC QSD::editor)
  add_dependencies(qsd_${lower}_editor qsd_${lower}_facts)
  add_library(QSD::${code}Editor ALIAS qsd_${lower}_editor)
endfunction()

# qsd_add_view_bundle_library(<bundle target> <code> <view bundle folder> <install folder>): the view
# bundle's own library, Contents/x86_64-linux/QSD<code>_CocoaViewFactory.so, from
# plugins/<code>/editor/QSD<code>_CocoaView.cpp with the effect's editor library and the editor
# framework linked in (so per-bundle state stays in it; its classes registered under names carrying
# the effect's version, QSD_VIEW_BUNDLE_VERSION), and the bundle's Info.plist. Hidden
# visibility and no exports: a host finds the factory through the class registry once the library is
# loaded. Building the effect builds its view bundle.
function(qsd_add_view_bundle_library target code view_bundle install_dir)
  set(source "${CMAKE_CURRENT_SOURCE_DIR}/editor/QSD${code}_CocoaView.cpp")
  if(NOT EXISTS "${source}")
    return()
  endif()
  set(name "QSD${code}_CocoaViewFactory")
  string(TOLOWER "${code}" lower)
  add_library(${name} MODULE "${source}")
  target_link_libraries(${name} PRIVATE qsd_${lower}_editor)
  # The editor's classes are registered under names that carry the effect's version.
  get_target_property(version ${target} QSD_COMPONENT_VERSION)
  target_compile_definitions(${name} PRIVATE QSD_VIEW_BUNDLE_VERSION=${version})
  qsd_bundle_binary(${name} "${name}" "${view_bundle}/Contents/${QSD_COMPONENT_BINARY_FOLDER}")
  file(CONFIGURE OUTPUT "${view_bundle}/Contents/Info.plist" @ONLY CONTENT [=[
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>@name@</string>
	<key>CFBundleIdentifier</key>
	<string>org.qsd.effects.@name@</string>
	<key>CFBundleName</key>
	<string>@name@</string>
	<key>CFBundlePackageType</key>
	<string>BNDL</string>
	<key>NSPrincipalClass</key>
	<string>@name@</string>
</dict>
</plist>
]=])
  add_dependencies(${target} ${name})
  get_filename_component(contents_dir "${install_dir}" DIRECTORY)
  qsd_install_rpath(install_rpath "${contents_dir}/${QSD_COMPONENT_BINARY_FOLDER}")
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "${install_rpath}")
  install(TARGETS ${name} LIBRARY DESTINATION "${contents_dir}/${QSD_COMPONENT_BINARY_FOLDER}")
  install(FILES "${view_bundle}/Contents/Info.plist" DESTINATION "${contents_dir}")
endfunction()

function(qsd_add_editor_config target)
  cmake_parse_arguments(ARG "" "CODE;SOURCE" "" ${ARGN})
  qsd_add_parameter_facts(${ARG_CODE})
  qsd_add_effect_editor_library(${ARG_CODE})
  string(TOLOWER "${ARG_CODE}" lower)
  if(NOT ARG_SOURCE)
    set(ARG_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/config/${ARG_CODE}.json")
  endif()
  get_target_property(bundle_dir ${target} QSD_COMPONENT_DIR)
  set(view_resources "Contents/Resources/QSD${ARG_CODE}_CocoaViewFactory.bundle/Contents/Resources")
  set(output "${bundle_dir}/${view_resources}/config.plist")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle_dir}/${view_resources}"
    COMMAND Python3::Interpreter "${QSD_CONFIG_TOOL}" "${ARG_SOURCE}" "${output}"
            --artwork $<TARGET_FILE:qsd-artwork> --fonts "${QSD_FONTS_DIR}" --facts "${QSD_FACTS_JSON}"
    COMMAND qsd-artwork decoded "${output}" "${bundle_dir}/${view_resources}"
    DEPENDS "${ARG_SOURCE}" "${QSD_CONFIG_TOOL}" "${QSD_FACTS_JSON}" qsd-artwork qsd_editor_fonts
    COMMENT "Editor configuration of ${target}" VERBATIM)
  add_custom_target(${target}_config DEPENDS "${output}")
  add_dependencies(${target}_config qsd_${lower}_facts)
  add_dependencies(${target} ${target}_config)
  get_filename_component(bundle_name "${bundle_dir}" NAME)
  set_property(TARGET ${target} PROPERTY QSD_EDITOR_CONFIG_PLIST "${output}")
  set_property(TARGET ${target} PROPERTY QSD_PARAMETER_FACTS "${QSD_FACTS_JSON}")
  set(install_dir "${QSD_COMPONENTS_INSTALL_DIR}/${bundle_name}/${view_resources}")
  install(FILES "${output}" DESTINATION "${install_dir}")
  # Its images decoded (qsd-artwork decoded): files named by their PNGs, written with it.
  install(DIRECTORY "${bundle_dir}/${view_resources}/" DESTINATION "${install_dir}"
          FILES_MATCHING PATTERN "decoded-*.pixels")
  qsd_add_editor_fonts(${target} ${ARG_CODE} "${bundle_dir}/${view_resources}" "${install_dir}")
  qsd_add_editor_artwork(${target} ${ARG_CODE} "${bundle_dir}/${view_resources}" "${install_dir}")
  qsd_add_editor_manual(${target} ${ARG_CODE} "${output}" "${bundle_dir}/${view_resources}" "${install_dir}")
  # Every file of the Resources folder, so that the font cache is made after the last of them.
  set(resources "${output}" "${bundle_dir}/${view_resources}/QSD${ARG_CODE}_Manual.pdf"
      "${bundle_dir}/${view_resources}/${QSD_ICON_FONT_NAME}")
  foreach(file ${QSD_FONT_FILES} ${QSD_TEXTURE_FILES})
    list(APPEND resources "${bundle_dir}/${view_resources}/${file}")
  endforeach()
  qsd_add_editor_font_cache(${target} "${bundle_dir}/${view_resources}" ${resources})
  qsd_add_view_bundle_library(${target} ${ARG_CODE}
    "${bundle_dir}/Contents/Resources/QSD${ARG_CODE}_CocoaViewFactory.bundle" "${install_dir}")
endfunction()
