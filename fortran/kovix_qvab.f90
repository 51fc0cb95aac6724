!> @file kovix_qvab.f90
!! @brief Module KOVIX_QVAB: the region-reference family of kovix for Fortran.

!> @brief Region references from Fortran: read, describe, create, gather and
!! copy the regions that HDF5 dataset-region references point to.
!!
!! Seven subroutines over libkovix; KOVIX_QVAD has the other three. What
!! follows holds for the procedures of both modules.
!!
!! Status: every procedure is a subroutine that returns its status in the
!! argument `errcode` (default INTEGER, intent out): 0 on success, -1 on
!! failure; a procedure never stops the program. On a failure HDF5's error
!! stack has been printed to standard error, with one record of the class
!! H5HL ("HDF5:HL") saying what failed, whether libkovix or the binding
!! refused. One exception: when QVABCREATE_REGION_REFERENCES_F cannot open a
!! dataset to learn its rank, HDF5 reports the failed call itself, under the
!! program's automatic-printing setting (h5eset_auto_f), and no reference is
!! made. In QVABGET_REGION_INFO_F `errcode` is the third argument, before the
!! optional ones; elsewhere it is the last.
!!
!! Kinds are those of HDF5's Fortran interface (`use hdf5`): INTEGER(HID_T)
!! identifiers, INTEGER(SIZE_T) counts and name lengths, INTEGER(HSIZE_T)
!! coordinates, default INTEGER ranks, selection types and HDF5
!! enumerations, TYPE(hdset_reg_ref_t_f) references, TYPE(C_PTR) data
!! buffers (C_LOC of the caller's array, or C_NULL_PTR). Call h5open_f before
!! the first procedure. Names may carry trailing blanks; they are dropped.
!!
!! Corner list: a block of rank r is 2*r INTEGER(HSIZE_T) values, the start
!! corner and then the opposite corner, both inside the block, each listed
!! fastest-varying dimension first and 1-based, as a Fortran program sees the
!! dataset: [r0, c0, r1, c1] is a(r0:r1, c0:c1). For h5sselect_hyperslab_f
!! the same block is start = corners(1:r) - 1 (0-based) and
!! count = corners(r+1:2*r) - corners(1:r) + 1, in the same dimension order.
!! The rank of a list is its length halved; an odd last value is ignored. A
!! list of another rank than the dataset it meets is refused (errcode -1,
!! one record) before anything is read or written.
!!
!! Data travel in C row-major order of the block, which is Fortran order of
!! the block as a Fortran program sees it: a read of [r0, c0, r1, c1] into
!! buf(r1-r0+1, c1-c0+1) gives buf(i, j) = a(r0+i-1, c0+j-1). No procedure
!! reorders them, except the bit fields of QVADREAD_BITFIELD_VALUE_F.
!!
!! The modules need a Fortran 2018 compiler (optional arguments in a BIND(C)
!! interface; gfortran 9 or newer), the one that built them: .mod files are
!! compiler-specific.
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

  include 'kovix_refuse.inc'

contains

  !> @brief Reads the data that a dataset-region reference points to.
  !!
  !! The elements arrive in the order HDF5 iterates the selection (row-major
  !! in C, so Fortran order of a block as Fortran sees it), converted to
  !! mem_type_id. Usual protocol: one call with buf = C_NULL_PTR to learn
  !! num_elements, an allocation, a second call with C_LOC of the array.
  !!
  !! @param[in]  loc_id       INTEGER(HID_T): the file that holds the
  !!                          reference, or any object in it.
  !! @param[in]  ref          TYPE(hdset_reg_ref_t_f), TARGET: the reference.
  !! @param[in]  mem_type_id  INTEGER(HID_T): memory datatype of the elements
  !!                          (H5T_NATIVE_INTEGER, ...).
  !! @param[out] num_elements INTEGER(SIZE_T): number of selected elements.
  !! @param[in]  buf          TYPE(C_PTR): C_LOC of an array with room for
  !!                          num_elements elements of mem_type_id, or
  !!                          C_NULL_PTR to count only.
  !! @param[out] errcode      INTEGER: 0 on success, -1 on failure.
  subroutine qvabread_region_f(loc_id, ref, mem_type_id, num_elements, buf, errcode)
    integer(HID_T), intent(in) :: loc_id
    type(hdset_reg_ref_t_f), intent(in), target :: ref
    integer(HID_T), intent(in) :: mem_type_id
    integer(SIZE_T), intent(out) :: num_elements
    type(c_ptr), intent(in) :: buf
    integer, intent(out) :: errcode

    errcode = qvabread_region_c(loc_id, c_loc(ref), mem_type_id, num_elements, buf)
  end subroutine qvabread_region_f

  !> @brief Describes where a dataset-region reference points: the dataset's
  !! name, rank and datatype, the selection kind, the number of blocks or
  !! points, and the first block or point.
  !!
  !! All arguments after errcode are optional; pass them by keyword. The name
  !! comes in two calls: one with path_len = 0 (and no path) returns the
  !! name's length in path_len; a second with path_len set to that length and
  !! a path of at least that many characters returns the name, blank padded.
  !! path is filled only when path_len is given too, with at most path_len
  !! characters; path without path_len is left unchanged.
  !!
  !! @param[in]     loc_id       INTEGER(HID_T): the file that holds the
  !!                             reference, or any object in it.
  !! @param[in]     ref          TYPE(hdset_reg_ref_t_f), TARGET: the reference.
  !! @param[out]    errcode      INTEGER: 0 on success, -1 on failure (then the
  !!                             optional outputs hold nothing meaningful).
  !! @param[in,out] path_len     INTEGER(SIZE_T), OPTIONAL: in, the number of
  !!                             characters of the name wanted (0: none, only
  !!                             the length); out, the name's full length.
  !! @param[out]    path         CHARACTER(LEN=*), OPTIONAL: receives the name
  !!                             of the dataset, blank padded.
  !! @param[out]    rank         INTEGER, OPTIONAL: rank of the dataset.
  !! @param[out]    dtype_id     INTEGER(HID_T), OPTIONAL: an open identifier
  !!                             of the dataset's datatype; close it with
  !!                             h5tclose_f. Not asked for, it is closed
  !!                             here; after a failure it is closed and -1.
  !! @param[out]    sel_type     INTEGER, OPTIONAL: H5S_SEL_HYPERSLABS_F or
  !!                             H5S_SEL_POINTS_F (a whole-dataset selection
  !!                             is not described: errcode -1).
  !! @param[out]    num_elements INTEGER(SIZE_T), OPTIONAL: the number of
  !!                             hyperslab blocks, or of points (not of
  !!                             elements).
  !! @param[out]    buf          INTEGER(HSIZE_T), DIMENSION(*), TARGET,
  !!                             OPTIONAL: for a hyperslab selection its
  !!                             first block as a corner list (2*rank values:
  !!                             start corner, opposite corner, fastest
  !!                             dimension first, 1-based); for a point
  !!                             selection its first point, rank values in
  !!                             C order plus 1: not reversed, so the point
  !!                             is a(buf(rank), ..., buf(1)) of the array as
  !!                             Fortran sees it. Room for 2*rank values.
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

  !> @brief Creates one region reference per dataset, each to one block.
  !!
  !! refs(i) selects in the dataset paths(i) the block of the i-th corner
  !! list of block_corners. The lists follow one another, each of its own
  !! dataset's rank (2*rank values), so datasets of different ranks mix.
  !! Fails when paths or refs hold fewer than num_paths elements, when
  !! block_corners holds fewer values than the ranks need, or when a block
  !! does not lie inside its dataset. The ranks are learned first, by opening
  !! each dataset: when one cannot be opened, HDF5 reports that call itself,
  !! under the program's automatic-printing setting, and no reference is
  !! made.
  !!
  !! @param[in]  loc_id        INTEGER(HID_T): file or group in which the
  !!                           paths are resolved.
  !! @param[in]  num_paths     INTEGER(SIZE_T): the number n of datasets and
  !!                           references.
  !! @param[in]  paths         CHARACTER(LEN=*), DIMENSION(:): dataset paths.
  !! @param[in]  block_corners INTEGER(HSIZE_T), DIMENSION(:): one corner list
  !!                           per dataset, back to back.
  !! @param[out] refs          TYPE(hdset_reg_ref_t_f), DIMENSION(:), TARGET,
  !!                           CONTIGUOUS: receives the n references.
  !! @param[out] errcode       INTEGER: 0 on success, -1 on failure.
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

    if (num_paths < 0 .or. size(paths, kind=SIZE_T) < num_paths .or. &
        size(refs, kind=SIZE_T) < num_paths) then
      errcode = refuse('QVABCREATE_REGION_REFERENCES_F' // c_null_char, &
                       'QVAB: num_paths is negative or exceeds the paths or references given' // &
                       c_null_char)
      return
    end if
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

  !> @brief Gathers the regions of several references into one dataset.
  !!
  !! Each region is taken as its first block; all must have the same rank.
  !! The blocks are stacked along the first dimension as a Fortran program
  !! sees it (the last in C): blocks of shapes (m1, k), (m2, k), ... give a
  !! dataset of shape (m1 + m2 + ..., k), block 1 in rows 1 to m1, block 2
  !! after it; the other extents are the last block's. An existing dataset at
  !! path is written into; otherwise it is created, with its parent groups.
  !!
  !! @param[in]  loc_id   INTEGER(HID_T): file or group in which path is
  !!                      resolved.
  !! @param[in]  path     CHARACTER(LEN=*): path of the gathered dataset.
  !! @param[in]  type_id  INTEGER(HID_T): datatype of a created dataset and
  !!                      memory datatype of every read and write.
  !! @param[in]  num_refs INTEGER(SIZE_T): number of references.
  !! @param[in]  file_ids INTEGER(HID_T), DIMENSION(:), TARGET, CONTIGUOUS:
  !!                      file_ids(i) is the file (or an object in it) that
  !!                      holds refs(i).
  !! @param[in]  refs     TYPE(hdset_reg_ref_t_f), DIMENSION(:), TARGET,
  !!                      CONTIGUOUS: the references.
  !! @param[out] errcode  INTEGER: 0 on success, -1 on failure.
  subroutine qvabmake_dataset_f(loc_id, path, type_id, num_refs, file_ids, refs, errcode)
    integer(HID_T), intent(in) :: loc_id
    character(len=*), intent(in) :: path
    integer(HID_T), intent(in) :: type_id
    integer(SIZE_T), intent(in) :: num_refs
    integer(HID_T), dimension(:), intent(in), target, contiguous :: file_ids
    type(hdset_reg_ref_t_f), dimension(:), intent(in), target, contiguous :: refs
    integer, intent(out) :: errcode

    type(c_ptr) :: ids_ptr, refs_ptr

    if (num_refs < 0 .or. size(file_ids, kind=SIZE_T) < num_refs .or. &
        size(refs, kind=SIZE_T) < num_refs) then
      errcode = refuse('QVABMAKE_DATASET_F' // c_null_char, &
                       'QVAB: num_refs is negative or exceeds the file identifiers or references &
                       &given' // c_null_char)
      return
    end if
    ids_ptr = c_null_ptr
    refs_ptr = c_null_ptr
    if (size(file_ids) > 0) ids_ptr = c_loc(file_ids)
    if (size(refs) > 0) refs_ptr = c_loc(refs)
    errcode = qvabmake_dataset_c(loc_id, int(len_trim(path), SIZE_T), path, type_id, num_refs, &
                                 ids_ptr, refs_ptr)
  end subroutine qvabmake_dataset_f

  !> @brief Copies the data of a referenced region into a dataset of
  !! another (existing) file.
  !!
  !! The region must be one hyperslab block. When the dataset path exists,
  !! the data go into its block block_corners, a list of the dataset's rank
  !! whose block holds as many elements as the region (the shapes may
  !! differ: the elements are laid out in the destination block's order).
  !! When it does not exist, it is created in the region's shape and type,
  !! with its parent groups, and block_corners is not read (pass an empty
  !! array, [integer(HSIZE_T) ::]).
  !!
  !! @param[in]  loc_id        INTEGER(HID_T): the file that holds the
  !!                           reference, or any object in it.
  !! @param[in]  ref           TYPE(hdset_reg_ref_t_f), TARGET: the reference.
  !! @param[in]  file_name     CHARACTER(LEN=*): the destination file, which
  !!                           must exist.
  !! @param[in]  path          CHARACTER(LEN=*): the destination dataset.
  !! @param[in]  block_corners INTEGER(HSIZE_T), DIMENSION(:): corner list of
  !!                           the destination block.
  !! @param[out] errcode       INTEGER: 0 on success, -1 on failure.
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

  !> @brief Copies the data of a referenced region into a block of an
  !! existing dataset of another file, and returns a reference to that block.
  !!
  !! The first block of the region is copied. The destination block must
  !! hold exactly as many elements as that block (a size mismatch is
  !! refused); its shape may differ.
  !!
  !! @param[in]  loc_id        INTEGER(HID_T): the file that holds the
  !!                           reference, or any object in it.
  !! @param[in]  ref           TYPE(hdset_reg_ref_t_f), TARGET: the reference.
  !! @param[in]  file_name     CHARACTER(LEN=*): the destination file.
  !! @param[in]  path          CHARACTER(LEN=*): the existing destination
  !!                           dataset.
  !! @param[in]  block_corners INTEGER(HSIZE_T), DIMENSION(:): corner list of
  !!                           the destination block, of the dataset's rank.
  !! @param[out] new_ref       TYPE(hdset_reg_ref_t_f), TARGET: a reference to
  !!                           the destination block, held by file_name.
  !! @param[out] errcode       INTEGER: 0 on success, -1 on failure.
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

  !> @brief Stores a reference to every dataset, or to every object, under
  !! a group in a new dataset.
  !!
  !! With H5R_DATASET_REGION_F each dataset below group_path (at any depth)
  !! gets a region reference that selects all of it; with H5R_OBJECT_F every
  !! object below it gets an object reference. They are stored in visit
  !! order in the new one-dimensional dataset refs_path (parent groups
  !! created).
  !!
  !! @param[in]  loc_id     INTEGER(HID_T): file or group in which both paths
  !!                        are resolved.
  !! @param[in]  group_path CHARACTER(LEN=*): the group whose members are
  !!                        referenced.
  !! @param[in]  refs_path  CHARACTER(LEN=*): the dataset that receives the
  !!                        references; it must not exist.
  !! @param[in]  idx_type   INTEGER: H5_INDEX_NAME_F or H5_INDEX_CRT_ORDER_F.
  !! @param[in]  order      INTEGER: H5_ITER_INC_F, H5_ITER_DEC_F or
  !!                        H5_ITER_NATIVE_F.
  !! @param[in]  ref_type   INTEGER: H5R_DATASET_REGION_F or H5R_OBJECT_F.
  !! @param[out] errcode    INTEGER: 0 on success, -1 on failure.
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
