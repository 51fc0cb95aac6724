! SPDX-License-Identifier: BSD-3-Clause
! Creates a region reference and reads it back through the installed
! modules; exits with status 0 when the values are right.
program consumer
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use kovix_qvad
  implicit none

  integer(HID_T) :: file, space, dset
  type(hdset_reg_ref_t_f), target :: refs(1)
  integer, target :: values(10), got(4), again(4)
  integer(SIZE_T) :: n
  character(len=64) :: name
  integer :: i, error, status

  name = 'consumer.h5'
  if (command_argument_count() > 0) call get_command_argument(1, name)
  call h5open_f(error)
  values = [(i * i, i = 0, 9)]
  call h5fcreate_f(trim(name), H5F_ACC_TRUNC_F, file, error)
  call h5screate_simple_f(1, [10_HSIZE_T], space, error)
  call h5dcreate_f(file, 'd', H5T_NATIVE_INTEGER, space, dset, error)
  call h5dwrite_f(dset, H5T_NATIVE_INTEGER, c_loc(values), error)
  call h5dclose_f(dset, error)
  call h5sclose_f(space, error)

  call qvabcreate_region_references_f(file, 1_SIZE_T, ['d'], [4_HSIZE_T, 7_HSIZE_T], refs, status)
  if (status == 0) call qvabread_region_f(file, refs(1), H5T_NATIVE_INTEGER, n, c_loc(got), status)
  call h5fclose_f(file, error)
  if (status == 0) call qvadread_region_f(name, 'd', [4_HSIZE_T, 7_HSIZE_T], H5T_NATIVE_INTEGER, &
                                          c_loc(again), status)
  call h5close_f(error)
  if (status /= 0 .or. n /= 4 .or. any(got /= values(4:7)) .or. any(again /= got)) then
    write(*, '(a)') 'consumer_fortran: wrong result'
    stop 1
  end if
  write(*, '(a, i0, a)') 'consumer_fortran: read ', n, ' elements'
end program consumer
