! SPDX-License-Identifier: BSD-3-Clause
! The C stubs called directly, with arguments that the modules never pass:
! name lengths beyond their slots, negative counts, the length protocol's
! -1, a buffer length without a name asked for.
program stubs_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  interface
    integer(c_int) function create_refs_c(loc_id, num_paths, paths, path_lens, path_width, &
        corner_count, block_corners, refs) bind(c, name='QVABcreate_region_references_c')
      import :: c_int, c_char, c_ptr, c_int64_t, HID_T, HSIZE_T
      integer(HID_T), intent(in) :: loc_id
      integer(c_int64_t), intent(in) :: num_paths
      character(kind=c_char), dimension(*), intent(in) :: paths
      integer(c_int), dimension(*), intent(in) :: path_lens
      integer(c_int), intent(in) :: path_width, corner_count
      integer(HSIZE_T), dimension(*), intent(in) :: block_corners
      type(c_ptr), value :: refs
    end function create_refs_c

    integer(c_int) function region_info_c(loc_id, ref, path_len, path, path_buf_len, rank, &
        dtype_id, sel_type, num_elements, buf) bind(c, name='QVABget_region_info_c')
      import :: c_int, c_char, c_ptr, c_int64_t, HID_T, SIZE_T, HSIZE_T
      integer(HID_T), intent(in) :: loc_id
      type(c_ptr), value :: ref
      integer(c_int64_t), intent(inout) :: path_len
      character(kind=c_char), dimension(*), intent(inout) :: path
      integer(c_int), intent(in) :: path_buf_len
      integer(c_int), intent(out) :: rank, sel_type
      integer(HID_T), intent(out) :: dtype_id
      integer(SIZE_T), intent(out) :: num_elements
      type(c_ptr), value :: buf
    end function region_info_c

    integer(c_int) function make_dataset_c(loc_id, path_len, path, type_id, num_refs, &
        file_ids, refs) bind(c, name='QVABmake_dataset_c')
      import :: c_int, c_char, c_ptr, c_int64_t, HID_T
      integer(HID_T), intent(in) :: loc_id, type_id
      integer(c_int64_t), intent(in) :: path_len, num_refs
      character(kind=c_char), dimension(*), intent(in) :: path
      type(c_ptr), value :: file_ids, refs
    end function make_dataset_c
  end interface

  integer(HID_T) :: file, dtype
  integer(HID_T), target :: ids(1)
  type(hdset_reg_ref_t_f), target :: refs(2), ref
  integer(c_int64_t) :: path_len
  integer(SIZE_T) :: count
  character(len=10) :: name
  integer :: rank, sel, errcode
  integer, target :: got(2)

  call start()
  call create_file('stubs.h5', file)
  call write_ints(file, '/ab', [4_HSIZE_T], [1, 2, 3, 4])
  call write_ints(file, '/cd', [4_HSIZE_T], [5, 6, 7, 8])
  call block_ref(file, '/ab', reshape([2_HSIZE_T], [1, 1]), reshape([2_HSIZE_T], [1, 1]), ref)

  ! Lengths longer than the slot width are kept inside the slot: slot 1 is
  ! '/ab', not '/ab/cd'.
  errcode = create_refs_c(file, 2_c_int64_t, '/ab/cd', [7, 3], 3, 4, &
                          [2_HSIZE_T, 3_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T], c_loc(refs))
  call check_equal(errcode, 0, 'long lengths: succeeds')
  call check_equal(values_of(refs(1)), [2, 3], 'long lengths: first name from its slot')
  call check_equal(values_of(refs(2)), [5, 6], 'long lengths: second name from its slot')
  call capture_begin()
  errcode = create_refs_c(file, -1_c_int64_t, '/ab', [3], 3, 2, [1_HSIZE_T, 1_HSIZE_T], &
                          c_loc(refs))
  call check_equal(errcode, -1, 'negative number of paths fails')
  call check_one_record('QVABcreate_region_references_c', 'QVAB: Negative number of paths', &
                        'negative number of paths')
  ! A negative name length is an empty name, not the whole slot: HDF5
  ! reports the dataset '' that the binding cannot open to learn its rank.
  refs = ref
  call capture_begin()
  errcode = create_refs_c(file, 1_c_int64_t, '/ab', [-1], 3, 2, [1_HSIZE_T, 1_HSIZE_T], c_loc(refs))
  call check_equal(errcode, -1, 'negative name length fails')
  call check_hdf5_report('negative name length')
  call check(same_ref(refs(1), ref), 'negative name length: no reference written')
  ids = file
  call capture_begin()
  errcode = make_dataset_c(file, -1_c_int64_t, '/out', H5T_NATIVE_INTEGER, 1_c_int64_t, &
                           c_loc(ids), c_loc(ref))
  call check_equal(errcode, -1, 'negative path length fails')
  call check_one_record('QVABmake_dataset_FORTRAN', 'QVAB: Unable to create dataset', 'negative path length')
  call check(size(extent_of(file, '/out')) == 0, 'negative path length: nothing made')
  call capture_begin()
  errcode = make_dataset_c(file, 4_c_int64_t, '/out', H5T_NATIVE_INTEGER, -2_c_int64_t, &
                           c_null_ptr, c_null_ptr)
  call check_equal(errcode, -1, 'negative number of references fails')
  call check_one_record('QVABmake_dataset_c', 'QVAB: Negative number of references', &
                        'negative number of references')

  ! -1 asks for neither the name nor its length.
  path_len = -1
  name = 'unchanged'
  errcode = region_info_c(file, c_loc(ref), path_len, name, len(name), rank, dtype, sel, count, &
                          c_null_ptr)
  call check_equal(errcode, 0, 'length -1: succeeds')
  call check_equal(path_len, -1_c_int64_t, 'length -1: left alone')
  call check_equal(name, 'unchanged ', 'length -1: no name')
  call h5tclose_f(dtype, errcode)

  path_len = 0
  errcode = region_info_c(file, c_loc(ref), path_len, name, len(name), rank, dtype, sel, count, &
                          c_null_ptr)
  call check_equal(path_len, 3_c_int64_t, 'length 0: full length reported')
  call check_equal(name, 'unchanged ', 'length 0: buffer untouched')
  call check_equal(rank, 1, 'outputs filled whatever was asked')
  call h5tclose_f(dtype, errcode)

  call close_file(file)
  call finish()

contains

  function values_of(r) result(values)
    type(hdset_reg_ref_t_f), intent(in) :: r
    integer, allocatable :: values(:)
    integer(SIZE_T) :: n
    integer :: error
    got = -1
    call qvabread_region_f(file, r, H5T_NATIVE_INTEGER, n, c_null_ptr, error)
    if (error /= 0 .or. n /= 2) then
      allocate(values(0))
      return
    end if
    call qvabread_region_f(file, r, H5T_NATIVE_INTEGER, n, c_loc(got), error)
    values = got
  end function values_of

end program stubs_test
