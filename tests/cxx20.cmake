# SPDX-License-Identifier: BSD-3-Clause
# The std::span overloads of kovix.hpp exist only in C++20: a runner of
# their own, built as C++20.
add_executable(kovix_cxx20_tests ${CMAKE_CURRENT_SOURCE_DIR}/cxx20_span.cpp)
set_target_properties(kovix_cxx20_tests PROPERTIES CXX_STANDARD 20)
target_link_libraries(kovix_cxx20_tests PRIVATE kovix_test_support GTest::gtest_main)
kovix_warnings(kovix_cxx20_tests)
gtest_discover_tests(kovix_cxx20_tests)
