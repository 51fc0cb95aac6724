! SPDX-License-Identifier: BSD-3-Clause
! Region references from a Fortran program, all ten procedures of the
! binding: a 6 x 4 array is written with HDF5's Fortran interface, two
! blocks of it are turned into references, described, read, gathered into
! one dataset, copied into another file (into a new dataset, and into an
! existing one with a reference to the copy), and every dataset of the file
! gets a reference; then blocks are read and copied by file name and path
! and bytes split into bit fields. Corners are given as Fortran sees the
! array: fastest dimension first, 1-based.
program regions_fortran
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use kovix_qvad
  implicit none

  integer(HID_T) :: file, copy, dtype, dset, space
  type(hdset_reg_ref_t_f), target :: refs(2), copy_ref
  type(hdset_reg_ref_t_f), allocatable, target :: all_refs(:)
  integer(HSIZE_T) :: extent(1), max_extent(1)
  type(c_ptr) :: data
  integer(HID_T) :: file_ids(2)
  integer, target :: grid(6, 4), block(8), nibbles(3, 2)
  integer(c_int8_t), target :: bytes(3) = int([18, 52, 86], c_int8_t)
  integer(HSIZE_T) :: corners(4)
  integer(SIZE_T) :: n, name_len
  character(len=:), allocatable :: name
  character(len=16) :: paths(2)
  integer :: i, j, rank, errcode, error

  call h5open_f(error)
  do j = 1, 4
    do i = 1, 6
      grid(i, j) = 10 * i + j
    end do
  end do
  call h5fcreate_f('regions_fortran.h5', H5F_ACC_TRUNC_F, file, error)
  call h5screate_simple_f(2, [6_HSIZE_T, 4_HSIZE_T], space, error)
  call h5dcreate_f(file, 'grid', H5T_STD_I32LE, space, dset, error)
  call h5dwrite_f(dset, H5T_NATIVE_INTEGER, c_loc(grid), error)
  call h5dclose_f(dset, error)
  call h5sclose_f(space, error)

  ! grid(2:4, 1:2) and grid(5:6, 3:4), both from the same dataset.
  paths = 'grid'
  call qvabcreate_region_references_f(file, 2_SIZE_T, paths, &
       [2_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T, 2_HSIZE_T, 5_HSIZE_T, 3_HSIZE_T, 6_HSIZE_T, 4_HSIZE_T], &
       refs, errcode)
  if (errcode /= 0) stop 'could not create the references'

  do i = 1, 2
    ! The name's length first, then the name itself.
    name_len = 0
    call qvabget_region_info_f(file, refs(i), errcode, path_len=name_len)
    allocate(character(len=name_len) :: name)
    call qvabget_region_info_f(file, refs(i), errcode, path_len=name_len, path=name, &
                               rank=rank, dtype_id=dtype, buf=corners)
    if (errcode /= 0) stop 'could not describe a reference'
    call h5tclose_f(dtype, error)
    write(*, '(a, i0, 3a, i0, a, 2(i0, 1x), a, 2(1x, i0))') 'reference ', i, ' points to ', &
        name, ' (rank ', rank, '), block ', corners(1:2), 'to', corners(3:4)
    deallocate(name)

    call qvabread_region_f(file, refs(i), H5T_NATIVE_INTEGER, n, c_loc(block), errcode)
    if (errcode /= 0) stop 'could not read a reference'
    write(*, '(a, i0, a, *(1x, i0))') '  its ', n, ' values:', block(1:n)
  end do

  ! Stacked along the first dimension: a 5 x 2 dataset.
  file_ids = file
  call qvabmake_dataset_f(file, '/gathered/both', H5T_NATIVE_INTEGER, 2_SIZE_T, file_ids, refs, &
                          errcode)
  if (errcode /= 0) stop 'could not gather the regions'
  write(*, '(a)') 'gathered both regions into /gathered/both'

  call h5fcreate_f('regions_fortran_copy.h5', H5F_ACC_TRUNC_F, dset, error)
  call h5fclose_f(dset, error)
  call qvabcopy_region_f(file, refs(1), 'regions_fortran_copy.h5', '/copies/first', &
                         [integer(HSIZE_T) ::], errcode)
  if (errcode /= 0) stop 'could not copy a region'
  write(*, '(a)') 'copied the first region into regions_fortran_copy.h5:/copies/first'

  ! Into a block of an existing dataset: the six elements of the first
  ! region (3 x 2) fill slot(1:2, 1:3), in their order; the copy gets a
  ! reference of its own, held by the destination file.
  call h5fopen_f('regions_fortran_copy.h5', H5F_ACC_RDWR_F, copy, error)
  call h5screate_simple_f(2, [2_HSIZE_T, 3_HSIZE_T], space, error)
  call h5dcreate_f(copy, 'slot', H5T_STD_I32LE, space, dset, error)
  call h5dclose_f(dset, error)
  call h5sclose_f(space, error)
  call h5fclose_f(copy, error)
  call qvabcopy_reference_f(file, refs(1), 'regions_fortran_copy.h5', '/slot', &
                            [1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T], copy_ref, errcode)
  if (errcode /= 0) stop 'could not copy a reference'
  call h5fopen_f('regions_fortran_copy.h5', H5F_ACC_RDONLY_F, copy, error)
  call qvabread_region_f(copy, copy_ref, H5T_NATIVE_INTEGER, n, c_loc(block), errcode)
  if (errcode /= 0) stop 'could not read the copy'
  write(*, '(a, *(1x, i0))') 'the copy in /slot, through its reference:', block(1:n)
  call h5fclose_f(copy, error)

  ! A reference to every dataset of the file, in name order: /gathered/both,
  ! then /grid.
  call qvabcreate_ref_to_all_f(file, '/', '/index/all', H5_INDEX_NAME_F, H5_ITER_INC_F, &
                               H5R_DATASET_REGION_F, errcode)
  if (errcode /= 0) stop 'could not reference every dataset'
  call h5dopen_f(file, '/index/all', dset, error)
  call h5dget_space_f(dset, space, error)
  call h5sget_simple_extent_dims_f(space, extent, max_extent, error)
  allocate(all_refs(extent(1)))
  data = c_loc(all_refs)
  call h5dread_f(dset, H5T_STD_REF_DSETREG, data, error)
  call h5sclose_f(space, error)
  call h5dclose_f(dset, error)
  ! Each selects its whole dataset (a selection QVABGET_REGION_INFO_F does
  ! not describe): counted here without reading.
  do i = 1, size(all_refs)
    call qvabread_region_f(file, all_refs(i), H5T_NATIVE_INTEGER, n, c_null_ptr, errcode)
    if (errcode /= 0) stop 'could not count a stored reference'
    write(*, '(a, i0, a, i0, a)') '/index/all(', i, ') selects ', n, ' elements'
  end do
  deallocate(all_refs)
  call h5fclose_f(file, error)

  ! By file name and path: the block grid(1:2, 4:4) read back.
  call qvadread_region_f('regions_fortran.h5', 'grid', [1_HSIZE_T, 4_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T], &
                         H5T_NATIVE_INTEGER, c_loc(block), errcode)
  if (errcode /= 0) stop 'could not read by path'
  write(*, '(a, 2(1x, i0))') 'grid(1:2, 4) by path:', block(1:2)

  ! By file names and paths: grid(3:4, 1:4) into a new dataset of the copy
  ! file, shaped as the block (2 x 4), then read back from there.
  call qvadcopy_region_f('regions_fortran.h5', 'grid', [3_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], &
                         'regions_fortran_copy.h5', '/by_path/rows', [integer(HSIZE_T) ::], errcode)
  if (errcode /= 0) stop 'could not copy by path'
  call qvadread_region_f('regions_fortran_copy.h5', '/by_path/rows', &
                         [1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T], H5T_NATIVE_INTEGER, &
                         c_loc(block), errcode)
  if (errcode /= 0) stop 'could not read the copy by path'
  write(*, '(a, *(1x, i0))') 'grid(3:4, :) copied by path:', block(1:8)

  ! Three bytes split into their low and high nibbles (bit offsets 1 and
  ! 5, four bits each), field by field: nibbles(e, f) is field f of byte e.
  call h5fopen_f('regions_fortran.h5', H5F_ACC_RDWR_F, file, error)
  call h5screate_simple_f(1, [3_HSIZE_T], space, error)
  call h5dcreate_f(file, 'bytes', H5T_STD_U8LE, space, dset, error)
  call h5dwrite_f(dset, H5T_STD_U8LE, c_loc(bytes), error)
  call qvadread_bitfield_value_f(dset, 2, [1, 5], [4, 4], space, nibbles, [3, 2], errcode)
  if (errcode /= 0) stop 'could not read the bit fields'
  write(*, '(a, 3(1x, z2.2))') 'bytes:', bytes
  write(*, '(a, 3(1x, i0), a, 3(1x, i0))') 'low nibbles:', nibbles(:, 1), ', high nibbles:', &
      nibbles(:, 2)
  call h5dclose_f(dset, error)
  call h5sclose_f(space, error)
  call h5fclose_f(file, error)
  write(*, '(a)') 'done'
  call h5close_f(error)
end program regions_fortran
