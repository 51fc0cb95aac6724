# The C++ layer's own HDF5 calls made to fail: a runner of its own, since it
# replaces two HDF5 functions for the whole process.
add_executable(kovix_cxx_failed_calls ${CMAKE_CURRENT_SOURCE_DIR}/cxx_failed_calls.cpp)
target_link_libraries(kovix_cxx_failed_calls PRIVATE kovix_test_support GTest::gtest_main ${CMAKE_DL_LIBS})
kovix_warnings(kovix_cxx_failed_calls)
gtest_discover_tests(kovix_cxx_failed_calls)
