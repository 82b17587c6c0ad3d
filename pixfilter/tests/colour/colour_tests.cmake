# Colour management tests: the ICC transforms with the profiles a fixture
# writes into "ICCProfiles/" beside the test program, and the modules' grid
# kernels. The tests share that folder, so they hold its lock.
add_executable(pixkern_make_profiles ${CMAKE_CURRENT_LIST_DIR}/make_profiles.cpp)
target_link_libraries(pixkern_make_profiles PRIVATE PkgConfig::LCMS2)
qz_warnings(pixkern_make_profiles)
add_test(NAME pixkern_icc_profiles COMMAND pixkern_make_profiles ${QZ_OUTPUT_DIR}/ICCProfiles)
set_tests_properties(pixkern_icc_profiles PROPERTIES FIXTURES_SETUP pixkern_icc RESOURCE_LOCK pixkern_icc)

file(GLOB PIXKERN_COLOUR_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
add_executable(pixkern_colour_tests ${PIXKERN_COLOUR_TESTS})
qz_warnings(pixkern_colour_tests)
target_include_directories(pixkern_colour_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(pixkern_colour_tests PRIVATE GTest::gtest GTest::gmock GTest::gtest_main pixkern_objects lcmsext
                      iccstore qzplatform_testkit)
add_dependencies(pixkern_colour_tests pixkern_probe pixkern pixkern_Ref pixkern_SSE2 pixkern_AVX2 iccstore
                 pixkern_make_profiles)
gtest_discover_tests(pixkern_colour_tests
  WORKING_DIRECTORY ${QZ_OUTPUT_DIR}
  DISCOVERY_TIMEOUT 120
  PROPERTIES TIMEOUT 300 ENVIRONMENT "QZ_OUTPUT_DIR=${QZ_OUTPUT_DIR}" FIXTURES_REQUIRED pixkern_icc
             RESOURCE_LOCK pixkern_icc)

# The Bayer-to-BGR checks once more on the plain kernels, where they match
# their reference exactly.
add_test(NAME pixkern_bayer_plain COMMAND pixkern_colour_tests --gtest_filter=*BayerTask* WORKING_DIRECTORY ${QZ_OUTPUT_DIR})
set_tests_properties(pixkern_bayer_plain PROPERTIES TIMEOUT 300
  ENVIRONMENT "PIXKERN_SIMD=plain;QZ_OUTPUT_DIR=${QZ_OUTPUT_DIR}" FIXTURES_REQUIRED pixkern_icc RESOURCE_LOCK pixkern_icc)
