# qsd_add_component: builds one Audio Unit effect bundle.
#
#   qsd_add_component(NAME <BundleName> CODE <codename>
#                     SOURCES <files...> [LINK <targets...>]
#                     TYPE aufx SUBTYPE <4cc> MANUFACTURER <4cc>
#                     IDENTIFIER <reverse-dns id> FACTORY <factory symbol> ENTRY <entry symbol>
#                     DESCRIPTION <"Maker: Name">
#                     [RESOURCES <files or folders...>] [VERSION <integer, default 65794>]
#                     [OUTPUT_DIRECTORY <folder, default ${CMAKE_BINARY_DIR}/Components>]
#                     [NO_INSTALL])
#
# Makes the MODULE target <BundleName> and assembles, in the output folder,
#   <BundleName>.component/Contents/Info.plist
#   <BundleName>.component/Contents/x86_64-linux/<BundleName>.so
#   <BundleName>.component/Contents/Resources/...        (copies of RESOURCES, kept up to date)
# The binary is built with hidden visibility and a linker version script, so it exports only FACTORY
# and ENTRY and several bundles (each with its own copy of the SDK) coexist in one process.
# Info.plist names the unit: "AudioComponents" holds one dictionary {type, subtype, manufacturer (as
# four-character strings), name and description (DESCRIPTION), factoryFunction, version}.
#
# Where the bundle is: the target property QSD_COMPONENT_DIR and the variable
# <BundleName>_COMPONENT_DIR (set in the caller's scope) hold the bundle folder; the property
# QSD_COMPONENT_CODE holds CODE.
#
# Install: unless NO_INSTALL, `cmake --install` copies the bundle to QSD_COMPONENTS_INSTALL_DIR, a
# cache variable that defaults to lib/qsd/Components under the install prefix. The host tools
# search $QSD_COMPONENTS_PATH, then ~/.local/lib/qsd/Components, then /usr/local/lib/qsd/Components,
# then the Components folder of their own installation (or build tree) — so `cmake --install <build>
# --prefix P` puts the bundles where the installed qsd-render finds them, and ~/.local where every
# host does. Test bundles pass OUTPUT_DIRECTORY to stay out of that tree.
# The installed binary's run path leads to <prefix>/lib/qsd, where the project's shared libraries go.
#
# qsd_install_library(<target>) installs one of the project's shared libraries into
# QSD_LIBRARY_INSTALL_DIR (lib/qsd: a private folder, so names such as libFoundation.so never meet
# another package's), with a run path to the libraries beside it.

set(QSD_COMPONENTS_INSTALL_DIR "lib/qsd/Components" CACHE STRING
    "Install folder of the component bundles (relative paths are under CMAKE_INSTALL_PREFIX)")
set(QSD_LIBRARY_INSTALL_DIR "lib/qsd")
set(QSD_COMPONENT_BINARY_FOLDER "x86_64-linux")
set(QSD_COMPONENT_DEFAULT_VERSION 65794)

function(_qsd_component_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(qsd_install_library target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION "${QSD_LIBRARY_INSTALL_DIR}")
endfunction()

# The run path that leads from files installed in <prefix>/<folder> to the project's libraries.
function(qsd_install_rpath out folder)
  if(IS_ABSOLUTE "${folder}")
    set(${out} "${CMAKE_INSTALL_PREFIX}/${QSD_LIBRARY_INSTALL_DIR}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH to_lib "/${folder}" "/${QSD_LIBRARY_INSTALL_DIR}")
    set(${out} "$ORIGIN/${to_lib}" PARENT_SCOPE)
  endif()
endfunction()

# qsd_install_program(<target>): installs a host program in bin/, where it finds the platform
# libraries in lib/qsd whatever the prefix (~/.local included).
function(qsd_install_program target)
  qsd_install_rpath(program_rpath "bin")
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${program_rpath}")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()

# qsd_bundle_binary(<module target> <output name> <binary folder> [EXPORTS <symbols...>]): the settings
# every bundle's loadable library shares: <binary folder>/<output name>.so, hidden visibility, only
# the named symbols exported (none without EXPORTS), and every symbol resolved at link time except
# under sanitizers (their runtime lives in the host).
function(qsd_bundle_binary target output_name binary_dir)
  cmake_parse_arguments(ARG "" "" "EXPORTS" ${ARGN})
  set(global "")
  if(ARG_EXPORTS)
    list(JOIN ARG_EXPORTS ";\n    " symbols)
    set(global "  global:\n    ${symbols};\n")
  endif()
  set(version_script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map")
  file(CONFIGURE OUTPUT "${version_script}" CONTENT "{\n${global}  local:\n    *;\n};\n" @ONLY)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
  if(NOT QSD_SANITIZE AND NOT QSD_TSAN)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  # "$<0:>" keeps multi-configuration generators from adding a per-configuration subfolder.
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${output_name}"
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY "${binary_dir}$<0:>"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${version_script}")
endfunction()

# qsd_copy_into_bundle(<target> <kind> <comment> <resources folder> [INSTALL <folder>]
#                      FILES <files or folders...> [PRODUCER <target>]): copies files into a bundle's
# resources folder through the target <target>_<kind> (a folder as its files, keeping their paths
# under the folder's name), again whenever one changes or the target PRODUCER (which makes them)
# ran, and installs the copies in the INSTALL folder, where the bundle's resources go.
function(qsd_copy_into_bundle target kind comment resources_dir)
  cmake_parse_arguments(ARG "" "PRODUCER;INSTALL" "FILES" ${ARGN})
  set(sources)
  set(copies)
  set(commands)
  foreach(item ${ARG_FILES})
    get_filename_component(item "${item}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(name "${item}" NAME)
    if(IS_DIRECTORY "${item}")
      file(GLOB_RECURSE inner CONFIGURE_DEPENDS RELATIVE "${item}" "${item}/*")
      list(TRANSFORM inner PREPEND "${name}/")
    else()
      set(inner "${name}")
    endif()
    get_filename_component(base "${item}" DIRECTORY)
    foreach(relative ${inner})
      get_filename_component(folder "${resources_dir}/${relative}" DIRECTORY)
      list(APPEND sources "${base}/${relative}")
      list(APPEND copies "${resources_dir}/${relative}")
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory "${folder}"
                           COMMAND ${CMAKE_COMMAND} -E copy_if_different "${base}/${relative}" "${folder}")
      if(ARG_INSTALL)
        get_filename_component(subfolder "${relative}" DIRECTORY)
        install(FILES "${resources_dir}/${relative}" DESTINATION "${ARG_INSTALL}/${subfolder}")
      endif()
    endforeach()
  endforeach()
  add_custom_command(OUTPUT ${copies} ${commands}
    DEPENDS ${sources} ${ARG_PRODUCER}
    COMMENT "${comment}" VERBATIM)
  add_custom_target(${target}_${kind} DEPENDS ${copies})
  add_dependencies(${target} ${target}_${kind})
endfunction()

function(qsd_add_component)
  cmake_parse_arguments(ARG "NO_INSTALL"
    "NAME;CODE;TYPE;SUBTYPE;MANUFACTURER;IDENTIFIER;FACTORY;ENTRY;DESCRIPTION;VERSION;OUTPUT_DIRECTORY"
    "SOURCES;LINK;RESOURCES" ${ARGN})
  foreach(required NAME CODE SOURCES TYPE SUBTYPE MANUFACTURER IDENTIFIER FACTORY ENTRY DESCRIPTION)
    if(NOT ARG_${required})
      message(FATAL_ERROR "qsd_add_component: ${required} is missing")
    endif()
  endforeach()
  foreach(code TYPE SUBTYPE MANUFACTURER)
    string(LENGTH "${ARG_${code}}" code_length)
    if(NOT code_length EQUAL 4)
      message(FATAL_ERROR "qsd_add_component(${ARG_NAME}): ${code} \"${ARG_${code}}\" is not four characters")
    endif()
  endforeach()
  if(NOT ARG_VERSION)
    set(ARG_VERSION ${QSD_COMPONENT_DEFAULT_VERSION})
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/Components")
  endif()

  set(bundle_dir "${ARG_OUTPUT_DIRECTORY}/${ARG_NAME}.component")
  set(binary_dir "${bundle_dir}/Contents/${QSD_COMPONENT_BINARY_FOLDER}")
  set(target ${ARG_NAME})

  add_library(${target} MODULE ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY QSD_COMPONENT_TARGETS ${target})  # every bundle, for the conformance run
  target_link_libraries(${target} PRIVATE QSD::AudioUnitSDK ${ARG_LINK})

  # Only the factory and the entry leave the bundle.
  qsd_bundle_binary(${target} "${ARG_NAME}" "${binary_dir}" EXPORTS ${ARG_FACTORY} ${ARG_ENTRY})
  set_target_properties(${target} PROPERTIES
    QSD_COMPONENT_DIR "${bundle_dir}"
    QSD_COMPONENT_CODE "${ARG_CODE}"
    QSD_COMPONENT_VERSION "${ARG_VERSION}")

  _qsd_component_xml_escape(xml_name "${ARG_NAME}")
  _qsd_component_xml_escape(xml_identifier "${ARG_IDENTIFIER}")
  _qsd_component_xml_escape(xml_description "${ARG_DESCRIPTION}")
  _qsd_component_xml_escape(xml_type "${ARG_TYPE}")
  _qsd_component_xml_escape(xml_subtype "${ARG_SUBTYPE}")
  _qsd_component_xml_escape(xml_manufacturer "${ARG_MANUFACTURER}")
  set(bundle_version "${PROJECT_VERSION}")
  file(CONFIGURE OUTPUT "${bundle_dir}/Contents/Info.plist" @ONLY CONTENT [=[
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleDevelopmentRegion</key>
	<string>English</string>
	<key>CFBundleExecutable</key>
	<string>@xml_name@</string>
	<key>CFBundleIdentifier</key>
	<string>@xml_identifier@</string>
	<key>CFBundleInfoDictionaryVersion</key>
	<string>6.0</string>
	<key>CFBundleName</key>
	<string>@xml_name@</string>
	<key>CFBundlePackageType</key>
	<string>BNDL</string>
	<key>CFBundleShortVersionString</key>
	<string>@bundle_version@</string>
	<key>CFBundleVersion</key>
	<string>@bundle_version@</string>
	<key>AudioComponents</key>
	<array>
		<dict>
			<key>type</key>
			<string>@xml_type@</string>
			<key>subtype</key>
			<string>@xml_subtype@</string>
			<key>manufacturer</key>
			<string>@xml_manufacturer@</string>
			<key>name</key>
			<string>@xml_description@</string>
			<key>description</key>
			<string>@xml_description@</string>
			<key>factoryFunction</key>
			<string>@ARG_FACTORY@</string>
			<key>version</key>
			<integer>@ARG_VERSION@</integer>
		</dict>
	</array>
</dict>
</plist>
]=])

  set(install_bundle "${QSD_COMPONENTS_INSTALL_DIR}/${ARG_NAME}.component")
  if(ARG_RESOURCES)
    set(install_resources)
    if(NOT ARG_NO_INSTALL)
      set(install_resources INSTALL "${install_bundle}/Contents/Resources")
    endif()
    qsd_copy_into_bundle(${target} resources "Resources of ${target}" "${bundle_dir}/Contents/Resources"
      ${install_resources} FILES ${ARG_RESOURCES})
  endif()

  if(NOT ARG_NO_INSTALL)
    # The installed binary finds the project's shared libraries (CoreFoundation, Accelerate, ...)
    # in <prefix>/lib/qsd: relative to itself when the bundle folder is under the prefix, so
    # `cmake --install --prefix` anywhere works.
    qsd_install_rpath(install_rpath "${install_bundle}/Contents/${QSD_COMPONENT_BINARY_FOLDER}")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${install_rpath}")
    install(TARGETS ${target} LIBRARY DESTINATION "${install_bundle}/Contents/${QSD_COMPONENT_BINARY_FOLDER}")
    install(FILES "${bundle_dir}/Contents/Info.plist" DESTINATION "${install_bundle}/Contents")
  endif()

  set(${ARG_NAME}_COMPONENT_DIR "${bundle_dir}" PARENT_SCOPE)
endfunction()
