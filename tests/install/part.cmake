# SPDX-License-Identifier: BSD-3-Clause
# kovix as a part of another project: add_subdirectory() and FetchContent
# (tests/consumer_part), and the build tree as a package (tests/consumer with
# kovix_DIR). Each builds and runs the C and C++ consumers. The parts build
# without optimisation or debug information, which keeps them cheap.
if(NOT KOVIX_SANITIZE)
  set(kovix_part_work ${CMAKE_CURRENT_BINARY_DIR}/part)
  set(kovix_expect_fortran OFF)
  if(TARGET kovix_fortran)
    set(kovix_expect_fortran ON)
  endif()
  foreach(way add_subdirectory FetchContent)
    set(bin ${kovix_part_work}/${way})
    add_test(NAME install.part_${way}
      COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${KOVIX_CONSUMERS}/consumer_part ${bin}
              --build-generator ${CMAKE_GENERATOR}
              --build-options -DKOVIX_WAY=${way} -DKOVIX_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                              -DKOVIX_EXPECT_FORTRAN=${kovix_expect_fortran}
                              -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
                              -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON
              --test-command sh -c "'${bin}/consumer' '${bin}/c.h5' && '${bin}/consumer_cxx' '${bin}/cxx.h5'")
    set_tests_properties(install.part_${way} PROPERTIES TIMEOUT 300)
  endforeach()

  set(bin ${kovix_part_work}/build_tree)
  add_test(NAME install.build_tree_package
    COMMAND ${CMAKE_CTEST_COMMAND} --build-and-test ${KOVIX_CONSUMERS}/consumer ${bin}
            --build-generator ${CMAKE_GENERATOR}
            --build-options -Dkovix_DIR=${PROJECT_BINARY_DIR} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                            -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
            --test-command ${bin}/consumer ${bin}/consumer.h5)
  set_tests_properties(install.build_tree_package PROPERTIES TIMEOUT 300)
endif()
