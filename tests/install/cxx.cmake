# SPDX-License-Identifier: BSD-3-Clause
# The installed kovix.hpp serves a C++ project outside the tree, built as
# C++17 and as C++20 against a fresh install prefix, and runs with no
# LD_LIBRARY_PATH. Sanitizer builds skip it, as they skip the C consumer.
if(NOT KOVIX_SANITIZE)
  set(kovix_cxx_work ${CMAKE_CURRENT_BINARY_DIR}/install-check-cxx)
  add_test(NAME install.cxx_prefix
    COMMAND sh -c "rm -rf '${kovix_cxx_work}' && '${CMAKE_COMMAND}' --install '${PROJECT_BINARY_DIR}' --prefix '${kovix_cxx_work}/prefix' >/dev/null")
  set_tests_properties(install.cxx_prefix PROPERTIES
    FIXTURES_SETUP kovix_cxx_prefix RESOURCE_LOCK install TIMEOUT 120)
  foreach(std 17 20)
    set(bin ${kovix_cxx_work}/cxx${std})
    add_test(NAME install.consumer_cxx${std}
      COMMAND env -u LD_LIBRARY_PATH ${CMAKE_CTEST_COMMAND} --build-and-test ${KOVIX_CONSUMERS}/consumer_cxx ${bin}
              --build-generator ${CMAKE_GENERATOR}
              --build-options -DCMAKE_PREFIX_PATH=${kovix_cxx_work}/prefix
                              -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DCMAKE_CXX_STANDARD=${std}
              --test-command ${bin}/consumer_cxx ${bin}/consumer.h5)
    set_tests_properties(install.consumer_cxx${std} PROPERTIES
      FIXTURES_REQUIRED kovix_cxx_prefix TIMEOUT 300)
  endforeach()
endif()
