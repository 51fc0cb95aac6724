! Fortran interface of the region-reference family of kovix.
!
! Names are passed trimmed of trailing blanks. Corner arrays are Fortran
! corner lists: for rank r, 2*r values, the start corner and then the
! opposite (inclusive) corner, each fastest-varying dimension first, 1-based.
! Every procedure returns 0 or -1 in errcode and never stops the program; a
! failure inside libkovix has already printed HDF5's error stack.
module kovix_qvab
  use, intrinsic :: iso_c_binding
  use hdf5
  implicit none
  private

  public :: qvabread_region_f, qvabget_region_info_f, qvabcreate_region_references_f, &
            qvabmake_dataset_f, qvabcopy_region_f, qvabcopy_reference_f, &
            qvabcreate_ref_to_all_f

  interface
    integer(c_int) function qvabread_region_c(loc_id, ref, mem_type_id, num_elements, buf) &
        bind(c, name='QVABread_region_c')
      import :: c_int, c_ptr, HID_T, SIZE_T
      integer(HID_T), intent(in) :: loc_id, mem_type_id
      type(c_ptr), value :: ref, buf
      integer(SIZE_T), intent(out) :: num_elements
    end function qvabread_region_c

    integer(c_int) function qvabget_region_info_c(loc_id, ref, path_len, path, path_buf_len, &
        rank, dtype_id, sel_type, num_elements, buf) bind(c, name='QVABget_region_info_c')
      import :: c_int, c_char, c_ptr, HID_T, SIZE_T, HSIZE_T
      integer(HID_T), intent(in) :: loc_id
      type(c_ptr), value :: ref
      integer(SIZE_T), intent(inout) :: path_len
      character(kind=c_char), dimension(*), intent(inout), optional :: path
      integer(c_int), intent(in) :: path_buf_len
      integer(c_int), intent(out) :: rank, sel_type
      integer(HID_T), intent(out) :: dtype_id
      integer(SIZE_T), intent(out) :: num_elements
      integer(HSIZE_T), dimension(*), intent(inout), optional :: buf
    end function qvabget_region_info_c

    integer(c_int) function qvabcreate_region_references_c(loc_id, num_paths, paths, path_lens, &
        path_width, corner_count, block_corners, refs) &
        bind(c, name='QVABcreate_region_references_c')
      import :: c_int, c_char, c_ptr, HID_T, SIZE_T, HSIZE_T
      integer(HID_T), intent(in) :: loc_id
      integer(SIZE_T), intent(in) :: num_paths
      character(kind=c_char), dimension(*), intent(in) :: paths
      integer(c_int), dimension(*), intent(in) :: path_lens
      integer(c_int), intent(in) :: path_width, corner_count
      integer(HSIZE_T), dimension(*), intent(in) :: block_corners
      type(c_ptr), value :: refs
    end function qvabcreate_region_references_c

    integer(c_int) function qvabmake_dataset_c(loc_id, path_len, path, type_id, num_refs, &
        file_ids, refs) bind(c, name='QVABmake_dataset_c')
      import :: c_int, c_char, c_ptr, HID_T, SIZE_T
      integer(HID_T), intent(in) :: loc_id, type_id
      integer(SIZE_T), intent(in) :: path_len, num_refs
      character(kind=c_char), dimension(*), intent(in) :: path
      type(c_ptr), value :: file_ids, refs
    end function qvabmake_dataset_c

    integer(c_int) function qvabcopy_region_c(loc_id, ref, file_name_len, file_name, path_len, &
        path, rank, block_corners) bind(c, name='QVABcopy_region_c')
      import :: c_int, c_char, c_ptr, HID_T, SIZE_T, HSIZE_T
      integer(HID_T), intent(in) :: loc_id
      type(c_ptr), value :: ref
      integer(SIZE_T), intent(in) :: file_name_len, path_len
      character(kind=c_char), dimension(*), intent(in) :: file_name, path
      integer(c_int), intent(in) :: rank
      integer(HSIZE_T), dimension(*), intent(in) :: block_corners
    end function qvabcopy_region_c

    integer(c_int) function qvabcopy_reference_c(loc_id, ref, file_name_len, file_name, path_len, &
        path, rank, block_corners, new_ref) bind(c, name='QVABcopy_reference_c')
      import :: c_int, c_char, c_ptr, HID_T, SIZE_T, HSIZE_T
      integer(HID_T), intent(in) :: loc_id
      type(c_ptr), value :: ref, new_ref
      integer(SIZE_T), intent(in) :: file_name_len, path_len
      character(kind=c_char), dimension(*), intent(in) :: file_name, path
      integer(c_int), intent(in) :: rank
      integer(HSIZE_T), dimension(*), intent(in) :: block_corners
    end function qvabcopy_reference_c

    integer(c_int) function qvabcreate_ref_to_all_c(loc_id, group_path_len, group_path, &
        refs_path_len, refs_path, idx_type, order, ref_type) &
        bind(c, name='QVABcreate_ref_to_all_c')
      import :: c_int, c_char, HID_T, SIZE_T
      integer(HID_T), intent(in) :: loc_id
      integer(SIZE_T), intent(in) :: group_path_len, refs_path_len
      character(kind=c_char), dimension(*), intent(in) :: group_path, refs_path
      integer(c_int), intent(in) :: idx_type, order, ref_type
    end function qvabcreate_ref_to_all_c
  end interface

contains

  ! Reads the elements of the region that ref points to into buf (C_LOC of
  ! an array with room for all of them in mem_type_id), in the order HDF5
  ! iterates the selection; buf = C_NULL_PTR only counts them.
  subroutine qvabread_region_f(loc_id, ref, mem_type_id, num_elements, buf, errcode)
    integer(HID_T), intent(in) :: loc_id
    type(hdset_reg_ref_t_f), intent(in), target :: ref
    integer(HID_T), intent(in) :: mem_type_id
    integer(SIZE_T), intent(out) :: num_elements
    type(c_ptr), intent(in) :: buf
    integer, intent(out) :: errcode

    errcode = qvabread_region_c(loc_id, c_loc(ref), mem_type_id, num_elements, buf)
  end subroutine qvabread_region_f

  ! Describes the region that ref points to. With path_len = 0 only the
  ! length of the dataset's name is returned; with path_len = n and a path
  ! argument, path receives the first n characters of the name, blank padded.
  ! buf receives the first block (start corner, opposite corner) as a Fortran
  ! corner list, or the first point's coordinates (1-based, in HDF5's C
  ! order). A datatype identifier that the caller does not take is closed.
  subroutine qvabget_region_info_f(loc_id, ref, errcode, path_len, path, rank, dtype_id, &
                                   sel_type, num_elements, buf)
    integer(HID_T), intent(in) :: loc_id
    type(hdset_reg_ref_t_f), intent(in), target :: ref
    integer, intent(out) :: errcode
    integer(SIZE_T), intent(inout), optional :: path_len
    character(len=*), intent(inout), optional :: path
    integer, intent(out), optional :: rank
    integer(HID_T), intent(out), optional :: dtype_id
    integer, intent(out), optional :: sel_type
    integer(SIZE_T), intent(out), optional :: num_elements
    integer(HSIZE_T), dimension(*), intent(inout), target, optional :: buf

    integer(SIZE_T) :: local_len
    integer(c_int) :: buf_len, local_rank, local_sel
    integer(HID_T) :: local_dtype
    integer(SIZE_T) :: local_count
    integer(HSIZE_T), allocatable :: corners(:)
    integer :: k, j, r, close_error

    local_len = -1
    if (present(path_len)) local_len = max(path_len, 0_SIZE_T)
    buf_len = 0
    if (present(path)) buf_len = len(path)
    local_dtype = -1

    errcode = qvabget_region_info_c(loc_id, c_loc(ref), local_len, path, buf_len, local_rank, &
                                    local_dtype, local_sel, local_count, buf)

    if (present(rank)) rank = local_rank
    if (present(num_elements)) num_elements = local_count
    if (present(sel_type)) sel_type = local_sel
    if (present(path_len)) path_len = local_len
    ! An identifier the caller cannot see, or one handed over by a failed
    ! call (whose outputs mean nothing), would never be closed.
    if (local_dtype >= 0 .and. (.not. present(dtype_id) .or. errcode /= 0)) then
      call h5tclose_f(local_dtype, close_error)
      local_dtype = -1
    end if
    if (present(dtype_id)) dtype_id = local_dtype

    if (.not. present(buf) .or. errcode /= 0) return
    r = local_rank
    if (local_sel == H5S_SEL_HYPERSLABS_F) then
      allocate(corners(2*r))
      do k = 0, 1
        do j = 0, r - 1
          corners(k*r + (r - 1 - j) + 1) = buf(k*r + j + 1) + 1
        end do
      end do
      buf(1:2*r) = corners
    else if (local_sel == H5S_SEL_POINTS_F) then
      buf(1:r) = buf(1:r) + 1
    end if
  end subroutine qvabget_region_info_f

  ! Makes refs(i), a reference to the block that the i-th corner list of
  ! block_corners gives in the dataset paths(i); the corner lists follow one
  ! another, each of its own dataset's rank. Fails when paths or refs hold
  ! fewer than num_paths elements or block_corners fewer values than the
  ! datasets' ranks need.
  subroutine qvabcreate_region_references_f(loc_id, num_paths, paths, block_corners, refs, &
                                            errcode)
    integer(HID_T), intent(in) :: loc_id
    integer(SIZE_T), intent(in) :: num_paths
    character(len=*), dimension(:), intent(in) :: paths
    integer(HSIZE_T), dimension(:), intent(in) :: block_corners
    type(hdset_reg_ref_t_f), dimension(:), intent(inout), target, contiguous :: refs
    integer, intent(out) :: errcode

    integer(c_int), allocatable :: lengths(:)
    integer(SIZE_T) :: i
    type(c_ptr) :: refs_ptr

    errcode = -1
    if (num_paths < 0 .or. size(paths, kind=SIZE_T) < num_paths .or. &
        size(refs, kind=SIZE_T) < num_paths) return
    allocate(lengths(max(num_paths, 1_SIZE_T)))
    do i = 1, num_paths
      lengths(i) = len_trim(paths(i))
    end do
    refs_ptr = c_null_ptr
    if (size(refs) > 0) refs_ptr = c_loc(refs)
    ! Strided sections of paths and block_corners reach the stub as
    ! contiguous copies.
    errcode = qvabcreate_region_references_c(loc_id, num_paths, paths, lengths, len(paths), &
                                             size(block_corners), block_corners, refs_ptr)
  end subroutine qvabcreate_region_references_f

  ! Gathers the regions of refs(1:num_refs), each taken as its first block,
  ! into the dataset path, stacked along the first dimension as a Fortran
  ! program sees it; file_ids(i) is the file that holds refs(i).
  subroutine qvabmake_dataset_f(loc_id, path, type_id, num_refs, file_ids, refs, errcode)
    integer(HID_T), intent(in) :: loc_id
    character(len=*), intent(in) :: path
    integer(HID_T), intent(in) :: type_id
    integer(SIZE_T), intent(in) :: num_refs
    integer(HID_T), dimension(:), intent(in), target, contiguous :: file_ids
    type(hdset_reg_ref_t_f), dimension(:), intent(in), target, contiguous :: refs
    integer, intent(out) :: errcode

    type(c_ptr) :: ids_ptr, refs_ptr

    errcode = -1
    if (num_refs < 0 .or. size(file_ids, kind=SIZE_T) < num_refs .or. &
        size(refs, kind=SIZE_T) < num_refs) return
    ids_ptr = c_null_ptr
    refs_ptr = c_null_ptr
    if (size(file_ids) > 0) ids_ptr = c_loc(file_ids)
    if (size(refs) > 0) refs_ptr = c_loc(refs)
    errcode = qvabmake_dataset_c(loc_id, int(len_trim(path), SIZE_T), path, type_id, num_refs, &
                                 ids_ptr, refs_ptr)
  end subroutine qvabmake_dataset_f

  ! Copies the region that ref points to into the dataset path of the
  ! existing file file_name: into the block block_corners when the dataset
  ! exists, else into a new dataset of the region's shape.
  subroutine qvabcopy_region_f(loc_id, ref, file_name, path, block_corners, errcode)
    integer(HID_T), intent(in) :: loc_id
    type(hdset_reg_ref_t_f), intent(in), target :: ref
    character(len=*), intent(in) :: file_name, path
    integer(HSIZE_T), dimension(:), intent(in) :: block_corners
    integer, intent(out) :: errcode

    errcode = qvabcopy_region_c(loc_id, c_loc(ref), int(len_trim(file_name), SIZE_T), file_name, &
                                int(len_trim(path), SIZE_T), path, size(block_corners) / 2, &
                                block_corners)
  end subroutine qvabcopy_region_f

  ! Copies the region that ref points to into the block block_corners of the
  ! existing dataset path of file_name, and returns in new_ref a reference
  ! to that block.
  subroutine qvabcopy_reference_f(loc_id, ref, file_name, path, block_corners, new_ref, errcode)
    integer(HID_T), intent(in) :: loc_id
    type(hdset_reg_ref_t_f), intent(in), target :: ref
    character(len=*), intent(in) :: file_name, path
    integer(HSIZE_T), dimension(:), intent(in) :: block_corners
    type(hdset_reg_ref_t_f), intent(inout), target :: new_ref
    integer, intent(out) :: errcode

    errcode = qvabcopy_reference_c(loc_id, c_loc(ref), int(len_trim(file_name), SIZE_T), &
                                   file_name, int(len_trim(path), SIZE_T), path, &
                                   size(block_corners) / 2, block_corners, c_loc(new_ref))
  end subroutine qvabcopy_reference_f

  ! Stores in the new dataset refs_path a reference to every dataset
  ! (H5R_DATASET_REGION_F) or every object (H5R_OBJECT_F) under group_path,
  ! in the order idx_type and order give.
  subroutine qvabcreate_ref_to_all_f(loc_id, group_path, refs_path, idx_type, order, ref_type, &
                                     errcode)
    integer(HID_T), intent(in) :: loc_id
    character(len=*), intent(in) :: group_path, refs_path
    integer, intent(in) :: idx_type, order, ref_type
    integer, intent(out) :: errcode

    errcode = qvabcreate_ref_to_all_c(loc_id, int(len_trim(group_path), SIZE_T), group_path, &
                                      int(len_trim(refs_path), SIZE_T), refs_path, idx_type, &
                                      order, ref_type)
  end subroutine qvabcreate_ref_to_all_f

end module kovix_qvab
