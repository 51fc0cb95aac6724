! SPDX-License-Identifier: BSD-3-Clause
! QVABMAKE_DATASET_F: regions stacked along the first dimension as a Fortran
! program sees the result, and failures.
program make_dataset_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  integer(HID_T) :: file, ids(3)
  type(hdset_reg_ref_t_f) :: refs(3), pts(1)
  integer :: v(8, 6), want(12, 2), errcode
  integer(HSIZE_T), parameter :: shape(2) = [4, 2]

  call start()
  call create_file('make.h5', file)
  v = grid(8, 6)
  call write_ints(file, '/src', [8_HSIZE_T, 6_HSIZE_T], v)
  ! Three 4 x 2 blocks (a C block of 2 x 4 each).
  call block_ref(file, '/src', reshape([1_HSIZE_T, 1_HSIZE_T], [2, 1]), reshape(shape, [2, 1]), refs(1))
  call block_ref(file, '/src', reshape([5_HSIZE_T, 2_HSIZE_T], [2, 1]), reshape(shape, [2, 1]), refs(2))
  call block_ref(file, '/src', reshape([3_HSIZE_T, 5_HSIZE_T], [2, 1]), reshape(shape, [2, 1]), refs(3))
  call points_ref(file, '/src', reshape([1_HSIZE_T, 1_HSIZE_T], [2, 1]), pts(1))
  ids = file

  call qvabmake_dataset_f(file, '/out/stacked   ', H5T_NATIVE_INTEGER, 3_SIZE_T, ids, refs, errcode)
  call check_equal(errcode, 0, 'three blocks: succeeds')
  call check_equal(extent_of(file, '/out/stacked'), [12_HSIZE_T, 2_HSIZE_T], &
                   'stacked along the first Fortran dimension')
  want(1:4, :) = v(1:4, 1:2)
  want(5:8, :) = v(5:8, 2:3)
  want(9:12, :) = v(3:6, 5:6)
  call check_equal(read_ints(file, '/out/stacked'), reshape(want, [24]), 'stacked values')

  call qvabmake_dataset_f(file, '/bad', H5T_NATIVE_INTEGER, 1_SIZE_T, ids, pts, errcode)
  call check_equal(errcode, -1, 'point selection fails')
  call capture_begin()
  call qvabmake_dataset_f(file, '/bad', H5T_NATIVE_INTEGER, 4_SIZE_T, ids, refs, errcode)
  call check_equal(errcode, -1, 'more references than the arrays hold fails')
  call check_one_record('QVABMAKE_DATASET_F', &
                        'QVAB: num_refs is negative or exceeds the file identifiers or references &
                        &given', 'more references than the arrays hold')
  call check_equal(size(extent_of(file, '/bad')), 0, 'failures create nothing')

  call close_file(file)
  call finish()
end program make_dataset_test
