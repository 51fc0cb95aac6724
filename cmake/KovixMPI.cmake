# SPDX-License-Identifier: BSD-3-Clause
# MPI programs over parallel HDF5. Parallel HDF5's public headers include
# mpi.h and its libraries call MPI, so when the HDF5 found is a parallel
# build, everything that includes kovix.h needs MPI's compile and link flags:
# the library passes them on to its consumers (targets, CMake package and
# pkg-config files). A serial HDF5 leaves the build exactly as it was.
#
# Where both builds of HDF5 are installed (Debian's libhdf5-dev beside
# libhdf5-openmpi-dev), configure with -DHDF5_PREFER_PARALLEL=ON to pick the
# parallel one; a machine with only parallel HDF5 needs nothing.
#
# Sets KOVIX_WITH_MPI, and with it the MPI example, benchmark and tests.
set(KOVIX_WITH_MPI OFF)
set(KOVIX_PC_MPI_CFLAGS "")
set(KOVIX_PC_MPI_LIBS "")
set(KOVIX_PC_MPI_FORTRAN_CFLAGS "")
set(KOVIX_PC_MPI_FORTRAN_LIBS "")

if(HDF5_IS_PARALLEL)
  set(KOVIX_WITH_MPI ON)
  set(_kovix_mpi_languages C)
  if(TARGET kovix_fortran)
    enable_language(Fortran)  # enabled in fortran/, not yet in this scope
    list(APPEND _kovix_mpi_languages Fortran)
  endif()
  find_package(MPI REQUIRED COMPONENTS ${_kovix_mpi_languages})
  message(STATUS "kovix: HDF5 is parallel; MPI ${MPI_C_VERSION} found")

  target_link_libraries(kovix PUBLIC MPI::MPI_C)
  if(TARGET kovix_fortran)
    target_link_libraries(kovix_fortran PUBLIC MPI::MPI_Fortran)
  endif()

  # pkg-config: MPI's flags written out, as HDF5's are (not every MPI ships
  # a .pc file, and its name differs between implementations). Each value
  # starts with a space so that the templates stay unchanged without MPI.
  function(kovix_mpi_pc_flags lang out_cflags out_libs)
    set(cflags "")
    foreach(dir IN LISTS MPI_${lang}_INCLUDE_DIRS)
      string(APPEND cflags " -I${dir}")
    endforeach()
    foreach(def IN LISTS MPI_${lang}_COMPILE_DEFINITIONS)
      string(APPEND cflags " -D${def}")
    endforeach()
    set(dirs "")
    set(names "")
    foreach(lib IN LISTS MPI_${lang}_LIBRARIES)
      if(lib MATCHES "^-")
        list(APPEND names "${lib}")
      elseif(IS_ABSOLUTE "${lib}")
        kovix_pkg_flags(_unused lib_flags ${lib})
        string(REGEX MATCH "^-L[^ ]*" dir "${lib_flags}")
        string(REGEX MATCH "-l[^ ]*$" name "${lib_flags}")
        list(APPEND dirs "${dir}")
        list(APPEND names "${name}")
      else()
        list(APPEND names "-l${lib}")
      endif()
    endforeach()
    list(REMOVE_DUPLICATES dirs)
    list(REMOVE_DUPLICATES names)
    set(libs "")
    foreach(flag IN LISTS dirs names)
      string(APPEND libs " ${flag}")
    endforeach()
    set(${out_cflags} "${cflags}" PARENT_SCOPE)
    set(${out_libs} "${libs}" PARENT_SCOPE)
  endfunction()
  kovix_mpi_pc_flags(C KOVIX_PC_MPI_CFLAGS KOVIX_PC_MPI_LIBS)
  if(TARGET kovix_fortran)
    kovix_mpi_pc_flags(Fortran KOVIX_PC_MPI_FORTRAN_CFLAGS KOVIX_PC_MPI_FORTRAN_LIBS)
  endif()

  # The MPI tests build and run on their own, with or without the rest of
  # the suite (KOVIX_BUILD_TESTS).
  option(KOVIX_BUILD_MPI_TESTS "Build the tests that run under mpirun (parallel HDF5 only)" ${KOVIX_TOP_LEVEL})
  if(KOVIX_BUILD_MPI_TESTS)
    add_subdirectory(tests/mpi)
  endif()
endif()
