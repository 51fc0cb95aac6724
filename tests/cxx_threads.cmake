# SPDX-License-Identifier: BSD-3-Clause
# kovix.hpp, and the C functions' per-thread error handler, from several
# threads: a runner of its own, which tools/tsan also builds with
# ThreadSanitizer.
find_package(Threads REQUIRED)
add_executable(kovix_cxx_thread_tests ${CMAKE_CURRENT_SOURCE_DIR}/cxx_threads.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/c_handler_threads.cpp)
target_link_libraries(kovix_cxx_thread_tests PRIVATE kovix_test_support GTest::gtest_main Threads::Threads)
kovix_warnings(kovix_cxx_thread_tests)
gtest_discover_tests(kovix_cxx_thread_tests PROPERTIES TIMEOUT 300)
