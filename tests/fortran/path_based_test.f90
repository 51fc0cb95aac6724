! SPDX-License-Identifier: BSD-3-Clause
! KOVIX_QVAD: reading and copying blocks by file name and path with
! blank-padded names, and the bit-field rearrangement for several dims.
program path_based_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvad
  use ktf
  implicit none

  integer(HID_T) :: file, dset, space
  character(len=80) :: padded_file
  character(len=20) :: padded_path
  integer(HSIZE_T) :: strided(8)
  integer, target :: got(6), values(12), grid_values(3, 2, 2)
  integer(c_int8_t) :: bytes(3), box(3, 2)
  integer :: v(5, 4), want(3, 2, 2), lo(3), hi(3), errcode, i, j, c

  call start()
  call remove_file('path_copy.h5')
  call create_file('path.h5', file)
  v = grid(5, 4)
  call write_ints(file, '/g1/data', [5_HSIZE_T, 4_HSIZE_T], v)
  call write_ints(file, '/cube', [3_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T], [(0, i = 1, 12)])
  bytes = int([165, 60, 240] - merge(256, 0, [165, 60, 240] > 127), c_int8_t)
  call write_bytes(file, '/bits', [3_HSIZE_T], bytes)
  box = reshape(int([1, 2, 3, 4, 5, 6] * 17 - merge(256, 0, [1, 2, 3, 4, 5, 6] * 17 > 127), &
                    c_int8_t), [3, 2])
  call write_bytes(file, '/box', [3_HSIZE_T, 2_HSIZE_T], box)
  call close_file(file)

  ! Names padded with blanks reach the library without them.
  padded_file = 'path.h5'
  padded_path = '/g1/data'
  got = -1
  call qvadread_region_f(padded_file, padded_path, [2_HSIZE_T, 3_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], &
                         H5T_NATIVE_INTEGER, c_loc(got), errcode)
  call check_equal(errcode, 0, 'read: succeeds')
  call check_equal(got, reshape(v(2:4, 3:4), [6]), 'read: block in Fortran order')

  strided = 0
  strided(1:8:2) = [1_HSIZE_T, 4_HSIZE_T, 3_HSIZE_T, 4_HSIZE_T]
  got = -1
  call qvadread_region_f('path.h5', '/g1/data', strided(1:8:2), H5T_NATIVE_INTEGER, c_loc(got), &
                         errcode)
  call check_equal(errcode, 0, 'read, strided corners: succeeds')
  call check_equal(got(1:3), v(1:3, 4), 'read, strided corners: values')

  call qvadread_region_f('absent.h5', '/g1/data', [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T], &
                         H5T_NATIVE_INTEGER, c_loc(got), errcode)
  call check_equal(errcode, -1, 'read from a missing file fails')

  ! Rank 2 source, rank 3 destination: the block (1:2, 1:3) fills the
  ! slab (:, :, 2) of /cube.
  call qvadcopy_region_f('path.h5   ', '/g1/data   ', [1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T], &
                         'path.h5', '/cube', [1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 2_HSIZE_T, &
                         2_HSIZE_T], errcode)
  call check_equal(errcode, 0, 'copy into rank 3: succeeds')
  call qvadcopy_region_f('path.h5', '/g1/data', [4_HSIZE_T, 1_HSIZE_T, 5_HSIZE_T, 4_HSIZE_T], &
                         'path_copy.h5', '/new/block', [integer(HSIZE_T) ::], errcode)
  call check_equal(errcode, 0, 'copy into a new file: succeeds')
  call qvadcopy_region_f('absent.h5', '/g1/data', [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T], &
                         'path_copy.h5', '/other', [integer(HSIZE_T) ::], errcode)
  call check_equal(errcode, -1, 'copy from a missing file fails')

  call open_file('path.h5', file)
  want = 0
  want(1:3, 1:2, 2) = reshape(v(1:2, 1:3), [3, 2])
  call check_equal(read_ints(file, '/cube'), reshape(want, [12]), 'copy into rank 3: values')
  call close_file(file)
  call open_file('path_copy.h5', file)
  call check_equal(extent_of(file, '/new/block'), [2_HSIZE_T, 4_HSIZE_T], 'new file: shape')
  call check_equal(read_ints(file, '/new/block'), reshape(v(4:5, 1:4), [8]), 'new file: values')
  call close_file(file)

  ! Bit fields: low and high nibble of three bytes (1-based offsets 1, 5).
  call open_file('path.h5', file)
  lo = iand(int(bytes) + merge(256, 0, bytes < 0), 15)
  hi = ishft(int(bytes) + merge(256, 0, bytes < 0), -4)
  call bitfields('/bits', [3, 2], [lo, hi], 'dims (3, 2): field by field')
  call bitfields('/bits', [3, 1, 2], [lo, hi], 'dims (3, 1, 2): as (3, 2)')
  call bitfields('/bits', [1, 3, 2], [lo, hi], 'dims (1, 3, 2): as (3, 2)')
  call bitfields('/bits', [6], [lo(1), hi(1), lo(2), hi(2), lo(3), hi(3)], &
                 'dims (6): element by element')
  ! Outside 1 to 7 extents dims says nothing of the layout either.
  call bitfields('/bits', [integer ::], [lo(1), hi(1), lo(2), hi(2), lo(3), hi(3)], &
                 'dims of no extent: element by element')
  call bitfields('/bits', [1, 1, 1, 1, 1, 1, 3, 2], [lo(1), hi(1), lo(2), hi(2), lo(3), hi(3)], &
                 'dims of 8 extents: element by element')

  ! A 2-D box with its C-order extents (2, 3) in dims: as Fortran sees it,
  ! grid_values(i, j, v) is field v of box(i, j).
  call h5dopen_f(file, '/box', dset, errcode)
  call h5dget_space_f(dset, space, errcode)
  grid_values = -1
  call qvadread_bitfield_value_f(dset, 2, [1, 5], [4, 4], space, grid_values, [2, 3, 2], errcode)
  call check_equal(errcode, 0, 'box: succeeds')
  do j = 1, 2
    do i = 1, 3
      c = int(box(i, j)) + merge(256, 0, box(i, j) < 0)
      want(i, j, 1) = iand(c, 15)
      want(i, j, 2) = ishft(c, -4)
    end do
  end do
  call check_equal(reshape(grid_values, [12]), reshape(want, [12]), 'box: fields as Fortran sees it')

  values = -1
  call capture_begin()
  call qvadread_bitfield_value_f(dset, 2, [1], [4], space, values, [6, 2], errcode)
  call check_equal(errcode, -1, 'fewer offsets than fields fails')
  call check_one_record('QVADREAD_BITFIELD_VALUE_F', 'QVAD: Fewer offsets or lengths than num_values', &
                        'fewer offsets than fields')
  call check_equal(values, [(-1, i = 1, 12)], 'fewer offsets than fields: nothing written')
  call capture_begin()
  call qvadread_bitfield_value_f(dset, 2, [1, 5], [4, 4], space, values, [4, 3], errcode)
  call check_equal(errcode, -1, 'dims whose last extent is not the field count fails')
  call check_one_record('QVADREAD_BITFIELD_VALUE_F', 'QVAD: The last extent of dims is not num_values', &
                        'dims of another field count')
  call check_equal(values, [(-1, i = 1, 12)], 'dims of another field count: nothing written')
  call capture_begin()
  call qvadread_bitfield_value_f(-1_HID_T, 2, [1, 5], [4, 4], space, values, [6, 2], errcode)
  call check_equal(errcode, -1, 'an invalid dataset fails')
  call check_one_record('QVADread_bitfield_value', 'QVAD: Unable to determine datatype of dataset', &
                        'an invalid dataset')
  call h5sclose_f(space, errcode)
  call h5dclose_f(dset, errcode)
  call close_file(file)
  call finish()

contains

  subroutine bitfields(path, dims, want, what)
    character(len=*), intent(in) :: path, what
    integer, dimension(:), intent(in) :: dims, want
    integer(HID_T) :: dset, space
    integer :: error
    call h5dopen_f(file, path, dset, error)
    call h5dget_space_f(dset, space, error)
    values = -1
    call qvadread_bitfield_value_f(dset, 2, [1, 5], [4, 4], space, values, dims, error)
    call check_equal(error, 0, what // ' (status)')
    call check_equal(values(1:size(want)), want, what)
    call h5sclose_f(space, error)
    call h5dclose_f(dset, error)
  end subroutine bitfields

end program path_based_test
