# qsd_add_tests(LIBS <targets...> [LABELS <labels...>]): one GoogleTest executable per *Test.cpp file of
# the calling folder, so suites of different modules build and fail independently.
function(qsd_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} ${PROJECT_SOURCE_DIR}/tests/common/QSDTestContracts.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} QSD::support GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common)
    if(ARG_LABELS)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
      if("threads" IN_LIST ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY QSD_THREADED_TESTS ${name})
      endif()
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
  endforeach()
endfunction()

# threaded-tests: every test executable labelled "threads", so the ThreadSanitizer pass builds only them.
function(qsd_add_threaded_tests_target)
  get_property(tests GLOBAL PROPERTY QSD_THREADED_TESTS)
  add_custom_target(threaded-tests)
  if(tests)
    add_dependencies(threaded-tests ${tests})
  endif()
endfunction()

# qsd_depend_on_all_bundles(<test>): builds every effect bundle before <test>, for tests that read
# the bundles the build assembles (register this after the plug-in folders).
function(qsd_depend_on_all_bundles test)
  get_property(bundles GLOBAL PROPERTY QSD_COMPONENT_TARGETS)
  if(bundles)
    add_dependencies(${test} ${bundles})
  endif()
endfunction()
