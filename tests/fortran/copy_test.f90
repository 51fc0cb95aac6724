! SPDX-License-Identifier: BSD-3-Clause
! QVABCOPY_REGION_F and QVABCOPY_REFERENCE_F: destination blocks given as
! Fortran corner lists (strided, with an odd trailing value), blank-padded
! names, and failures.
program copy_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  integer(HID_T) :: file, dest
  type(hdset_reg_ref_t_f), target :: ref, new_ref
  integer(HSIZE_T) :: eight(8)
  integer, target :: got(6)
  integer :: v(5, 4), want(6, 6), errcode
  integer(SIZE_T) :: n

  call start()
  call create_file('copy_src.h5', file)
  call create_file('copy_dest.h5', dest)
  v = grid(5, 4)
  call write_ints(file, '/data', [5_HSIZE_T, 4_HSIZE_T], v)
  call write_ints(dest, '/dst', [6_HSIZE_T, 6_HSIZE_T], [(0, errcode = 1, 36)])
  call write_ints(dest, '/flat', [6_HSIZE_T], [(0, errcode = 1, 6)])
  call close_file(dest)
  ! The block (2:3, 1:3), 2 x 3 as Fortran sees it.
  call block_ref(file, '/data', reshape([2_HSIZE_T, 1_HSIZE_T], [2, 1]), &
                 reshape([2_HSIZE_T, 3_HSIZE_T], [2, 1]), ref)

  call qvabcopy_region_f(file, ref, 'copy_dest.h5    ', '/new/copy   ', [integer(HSIZE_T) ::], &
                         errcode)
  call check_equal(errcode, 0, 'new destination: succeeds')

  ! Every other value of eight: the block (3:4, 2:4) of /dst.
  eight = [3_HSIZE_T, 0_HSIZE_T, 2_HSIZE_T, 0_HSIZE_T, 4_HSIZE_T, 0_HSIZE_T, 4_HSIZE_T, 0_HSIZE_T]
  call qvabcopy_region_f(file, ref, 'copy_dest.h5', '/dst', eight(1:8:2), errcode)
  call check_equal(errcode, 0, 'strided corners: succeeds')

  ! Five values are a rank-2 list; the fifth is ignored.
  call qvabcopy_reference_f(file, ref, 'copy_dest.h5  ', '/dst  ', &
       [1_HSIZE_T, 5_HSIZE_T, 3_HSIZE_T, 6_HSIZE_T, 77_HSIZE_T], new_ref, errcode)
  call check_equal(errcode, 0, 'reference copy: succeeds')
  ! Same element count, another shape: laid out in the destination's order.
  call qvabcopy_reference_f(file, ref, 'copy_dest.h5', '/flat', [1_HSIZE_T, 6_HSIZE_T], &
                            new_ref, errcode)
  call check_equal(errcode, 0, 'reference copy into rank 1: succeeds')

  call open_file('copy_dest.h5', dest)
  call check_equal(extent_of(dest, '/new/copy'), [2_HSIZE_T, 3_HSIZE_T], 'new destination shape')
  call check_equal(read_ints(dest, '/new/copy'), reshape(v(2:3, 1:3), [6]), 'new destination values')
  want = 0
  want(3:4, 2:4) = v(2:3, 1:3)
  want(1:3, 5:6) = reshape(v(2:3, 1:3), [3, 2])
  call check_equal(read_ints(dest, '/dst'), reshape(want, [36]), 'existing destination values')
  call check_equal(read_ints(dest, '/flat'), reshape(v(2:3, 1:3), [6]), 'rank 1 destination')
  got = -1
  call qvabread_region_f(dest, new_ref, H5T_NATIVE_INTEGER, n, c_loc(got), errcode)
  call check_equal(errcode, 0, 'new reference can be read')
  call check_equal(got, reshape(v(2:3, 1:3), [6]), 'new reference selects the copy')
  call close_file(dest)

  call qvabcopy_region_f(file, ref, 'no_such_file.h5', '/x', [1_HSIZE_T, 1_HSIZE_T], errcode)
  call check_equal(errcode, -1, 'missing destination file fails')
  call qvabcopy_reference_f(file, ref, 'copy_dest.h5', '/dst', [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, &
                            1_HSIZE_T], new_ref, errcode)
  call check_equal(errcode, -1, 'block of another size fails')

  call close_file(file)
  call finish()
end program copy_test
