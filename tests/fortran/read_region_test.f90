! SPDX-License-Identifier: BSD-3-Clause
! QVABREAD_REGION_F: the count-only and fill calls on a block of a Fortran
! array, and failures reaching errcode.
program read_region_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  integer(HID_T) :: file
  type(hdset_reg_ref_t_f) :: ref, zero
  integer, target :: got(6), v(5, 4)
  integer(SIZE_T) :: n
  integer :: errcode

  call start()
  call create_file('read.h5', file)
  v = grid(5, 4)
  call write_ints(file, '/g1/data', [5_HSIZE_T, 4_HSIZE_T], v)
  call block_ref(file, '/g1/data', reshape([2_HSIZE_T, 3_HSIZE_T], [2, 1]), &
                 reshape([3_HSIZE_T, 2_HSIZE_T], [2, 1]), ref)

  n = -1
  call qvabread_region_f(file, ref, H5T_NATIVE_INTEGER, n, c_null_ptr, errcode)
  call check_equal(errcode, 0, 'count call succeeds')
  call check_equal(n, 6_SIZE_T, 'count of a 3 x 2 block')

  ! A block of the dataset as Fortran sees it arrives in Fortran order.
  got = -1
  call qvabread_region_f(file, ref, H5T_NATIVE_INTEGER, n, c_loc(got), errcode)
  call check_equal(errcode, 0, 'fill call succeeds')
  call check_equal(got, reshape(v(2:4, 3:4), [6]), 'block values in Fortran order')

  zero%ref = 0
  call capture_begin()
  call qvabread_region_f(file, zero, H5T_NATIVE_INTEGER, n, c_null_ptr, errcode)
  call check_equal(errcode, -1, 'a reference of zeros fails')
  call check_one_record('QVABread_region', 'QVAB: Failed to open object referenced', &
                        'a reference of zeros')
  call capture_begin()
  call qvabread_region_f(-1_HID_T, ref, H5T_NATIVE_INTEGER, n, c_null_ptr, errcode)
  call check_equal(errcode, -1, 'an invalid location fails')
  call check_one_record('QVABread_region', 'QVAB: Failed to open object referenced', &
                        'an invalid location')

  call close_file(file)
  call finish()
end program read_region_test
