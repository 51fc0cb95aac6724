# kovix.h from several threads: a runner of its own, which tools/tsan also
# builds with ThreadSanitizer.
find_package(Threads REQUIRED)
add_executable(kovix_c_thread_tests ${CMAKE_CURRENT_SOURCE_DIR}/c_threads.cpp)
target_link_libraries(kovix_c_thread_tests PRIVATE kovix_test_support GTest::gtest_main Threads::Threads)
kovix_warnings(kovix_c_thread_tests)
gtest_discover_tests(kovix_c_thread_tests PROPERTIES TIMEOUT 300)
