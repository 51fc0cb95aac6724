! SPDX-License-Identifier: BSD-3-Clause
! QVABGET_REGION_INFO_F: corners and points in Fortran form, the name
! protocol with blank-padded buffers, the datatype it opens, failures.
program region_info_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  integer(HID_T) :: file, dtype
  type(hdset_reg_ref_t_f) :: two_blocks, one_block, points, whole, zero
  integer(HSIZE_T) :: buf(8)
  integer(SIZE_T) :: path_len, count
  character(len=20) :: name
  character(len=12) :: big
  integer :: errcode, rank, sel
  integer(c_int64_t) :: types_before
  logical :: same

  call start()
  call create_file('info.h5', file)
  ! Fortran shape (5, 4), a C dataset of shape (4, 5).
  call write_ints(file, '/g1/data', [5_HSIZE_T, 4_HSIZE_T], grid(5, 4))
  call write_ints(file, '/cube', [10_HSIZE_T, 8_HSIZE_T, 5_HSIZE_T], [(0, errcode = 1, 400)])
  ! Blocks (2:5, 1:3) and (1:1, 4:4).
  call block_ref(file, '/g1/data', reshape([2_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T], [2, 2]), &
                 reshape([4_HSIZE_T, 3_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T], [2, 2]), two_blocks)
  call block_ref(file, '/g1/data', reshape([3_HSIZE_T, 2_HSIZE_T], [2, 1]), &
                 reshape([1_HSIZE_T, 3_HSIZE_T], [2, 1]), one_block)
  call points_ref(file, '/cube', reshape([10_HSIZE_T, 8_HSIZE_T, 5_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, &
                  1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 4_HSIZE_T], [3, 3]), points)
  call all_ref(file, '/g1/data', whole)

  ! The first block's corners, each fastest dimension first and 1-based.
  buf = 0
  call qvabget_region_info_f(file, two_blocks, errcode, rank=rank, sel_type=sel, &
                             num_elements=count, buf=buf)
  call check_equal(errcode, 0, 'hyperslab: succeeds')
  call check_equal(rank, 2, 'hyperslab: rank')
  call check_equal(sel, H5S_SEL_HYPERSLABS_F, 'hyperslab: selection type')
  call check_equal(count, 2_SIZE_T, 'hyperslab: number of blocks')
  call check_equal(buf, [2_HSIZE_T, 1_HSIZE_T, 5_HSIZE_T, 3_HSIZE_T, 0_HSIZE_T, 0_HSIZE_T, &
                         0_HSIZE_T, 0_HSIZE_T], 'hyperslab: first block only, Fortran form')

  ! Rank and selection type are fetched for the conversion even when the
  ! caller does not ask for them.
  buf = 0
  call qvabget_region_info_f(file, one_block, errcode, buf=buf)
  call check_equal(errcode, 0, 'buf only: succeeds')
  call check_equal(buf(1:4), [3_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 4_HSIZE_T], 'buf only: converted')

  ! A point keeps HDF5's C order and becomes 1-based: Fortran (10, 8, 5)
  ! is C (4, 7, 9).
  buf = 0
  call qvabget_region_info_f(file, points, errcode, rank=rank, sel_type=sel, &
                             num_elements=count, buf=buf)
  call check_equal(errcode, 0, 'points: succeeds')
  call check_equal(sel, H5S_SEL_POINTS_F, 'points: selection type')
  call check_equal(count, 3_SIZE_T, 'points: number of points')
  call check_equal(buf(1:4), [5_HSIZE_T, 8_HSIZE_T, 10_HSIZE_T, 0_HSIZE_T], 'points: first point')

  ! Name protocol: length first, then the name, blank padded.
  path_len = 0
  call qvabget_region_info_f(file, one_block, errcode, path_len=path_len)
  call check_equal(errcode, 0, 'name length: succeeds')
  call check_equal(path_len, 8_SIZE_T, 'name length of /g1/data')
  name = repeat('x', len(name))
  call qvabget_region_info_f(file, one_block, errcode, path_len=path_len, path=name)
  call check_equal(name, '/g1/data            ', 'full name, blank padded')
  call check_equal(path_len, 8_SIZE_T, 'full name: length again')

  path_len = 3
  name = repeat('x', len(name))
  call qvabget_region_info_f(file, one_block, errcode, path_len=path_len, path=name(1:10))
  call check_equal(name, '/g1       xxxxxxxxxx', 'three characters, padded to the buffer only')
  call check_equal(path_len, 8_SIZE_T, 'cut name: full length reported')

  ! A buffer shorter than the length asked for is filled, not overrun.
  path_len = 8
  big = repeat('x', len(big))
  call qvabget_region_info_f(file, one_block, errcode, path_len=path_len, path=big(1:4))
  call check_equal(errcode, 0, 'short buffer: succeeds')
  call check_equal(big, '/g1/xxxxxxxx', 'short buffer: cut to its length')

  path_len = -5
  name = repeat('x', len(name))
  call qvabget_region_info_f(file, one_block, errcode, path_len=path_len, path=name)
  call check_equal(name, repeat('x', len(name)), 'negative length: no name fetched')
  call check_equal(path_len, 8_SIZE_T, 'negative length: taken as 0')

  name = repeat('x', len(name))
  call qvabget_region_info_f(file, one_block, errcode, path=name)
  call check_equal(errcode, 0, 'path without path_len: succeeds')
  call check_equal(name, repeat('x', len(name)), 'path without path_len: unchanged')

  ! The datatype belongs to the caller who asks for it; otherwise it is
  ! closed.
  types_before = open_object_count(file, H5F_OBJ_DATATYPE_F)
  call qvabget_region_info_f(file, one_block, errcode, dtype_id=dtype)
  call check_equal(errcode, 0, 'datatype: succeeds')
  call h5tequal_f(dtype, H5T_NATIVE_INTEGER, same, errcode)
  call check(same, 'datatype: that of the dataset')
  call h5tclose_f(dtype, errcode)
  call check_equal(errcode, 0, 'datatype: open for the caller')
  call qvabget_region_info_f(file, one_block, errcode, rank=rank)
  call check_equal(open_object_count(file, H5F_OBJ_DATATYPE_F), types_before, &
                   'datatype not asked for: closed')

  ! Failures.
  sel = -7
  buf = 0
  call qvabget_region_info_f(file, whole, errcode, sel_type=sel, dtype_id=dtype, buf=buf)
  call check_equal(errcode, -1, 'whole-dataset selection fails')
  call check_equal(sel, H5S_SEL_ALL_F, 'whole-dataset selection: kind reported')
  call check_equal(buf(1:2), [0_HSIZE_T, 0_HSIZE_T], 'whole-dataset selection: buf untouched')
  zero%ref = 0
  call qvabget_region_info_f(file, zero, errcode, rank=rank)
  call check_equal(errcode, -1, 'reference of zeros fails')
  call check_equal(open_object_count(file, H5F_OBJ_DATATYPE_F), types_before, &
                   'failures leave no datatype open')

  call close_file(file)
  call finish()
end program region_info_test
