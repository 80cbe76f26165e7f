# qsd_add_effect: one effect of plugins/<code>/, from its folder's CMakeLists.txt.
#
#   qsd_add_effect(NAME <BundleName> CODE <codename> SUBTYPE <4cc>)
#
# Makes
#   - the effect's library qsd_<code in lower case> (alias QSD::<code>) from every .cpp of the folder
#     but QSD<code>.cpp, linked with the engine: tests and benchmarks link it without the bundle;
#   - the bundle <BundleName>.component (qsd_add_component) from QSD<code>.cpp: type aufx, maker
#     QSDe, the factory and entry QSD<code>Factory and QSD<code>Entry that AUDIOCOMPONENT_ENTRY
#     makes, the description "QSD: <BundleName>", and the bundle identifier
#     org.qsd.effects.qsd-<BundleName>;
#   - its view bundle and editor resources (qsd_add_editor_config).
# The bundle identifier is made here only: the library gets it as QSD_EFFECT_BUNDLE_IDENTIFIER (a
# string literal) for its description's bundleIdentifier.
function(qsd_add_effect)
  cmake_parse_arguments(ARG "" "NAME;CODE;SUBTYPE" "" ${ARGN})
  foreach(required NAME CODE SUBTYPE)
    if(NOT ARG_${required})
      message(FATAL_ERROR "qsd_add_effect: ${required} is missing")
    endif()
  endforeach()
  string(TOLOWER "${ARG_CODE}" lower)
  set(library qsd_${lower})
  set(identifier "org.qsd.effects.qsd-${ARG_NAME}")
  set(au_class "${CMAKE_CURRENT_SOURCE_DIR}/QSD${ARG_CODE}.cpp")

  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_ITEM sources "${au_class}")
  add_library(${library} STATIC ${sources})
  target_include_directories(${library} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${library} PUBLIC QSD::engine)
  target_compile_definitions(${library} PRIVATE "QSD_EFFECT_BUNDLE_IDENTIFIER=\"${identifier}\"")
  add_library(QSD::${ARG_CODE} ALIAS ${library})

  qsd_add_component(NAME ${ARG_NAME} CODE ${ARG_CODE}
    SOURCES "${au_class}"
    LINK QSD::${ARG_CODE}
    TYPE aufx SUBTYPE ${ARG_SUBTYPE} MANUFACTURER QSDe
    IDENTIFIER "${identifier}"
    FACTORY QSD${ARG_CODE}Factory ENTRY QSD${ARG_CODE}Entry
    DESCRIPTION "QSD: ${ARG_NAME}")
  qsd_add_editor_config(${ARG_NAME} CODE ${ARG_CODE})
  set(${ARG_NAME}_COMPONENT_DIR "${${ARG_NAME}_COMPONENT_DIR}" PARENT_SCOPE)
endfunction()

# qsd_add_built_tables(<library> TOOL <generator> OUTPUT <file name> SOURCES <sources...>): tables of
# the common rates computed when the library is built (dsp/QSDBuiltTablesSource.h). The generator is
# made from SOURCES (seeing the calling folder and the DSP library), run by the build, and the source
# it writes into the binary folder is compiled into <library>.
function(qsd_add_built_tables library)
  cmake_parse_arguments(ARG "" "TOOL;OUTPUT" "SOURCES" ${ARGN})
  add_executable(${ARG_TOOL} ${ARG_SOURCES})
  target_include_directories(${ARG_TOOL} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${ARG_TOOL} PRIVATE QSD::dsp)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT}")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${ARG_TOOL} "${output}"
    DEPENDS ${ARG_TOOL}
    COMMENT "${ARG_OUTPUT}" VERBATIM)
  target_sources(${library} PRIVATE "${output}")
endfunction()
