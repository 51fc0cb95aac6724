!> @file kovix_qvad.f90
!! @brief Module KOVIX_QVAD: the path-based family of kovix for Fortran.

!> @brief Blocks of datasets read and copied by file name and path, and
!! one-byte elements split into bit fields, from Fortran.
!!
!! Three subroutines over libkovix, with the conventions of @ref kovix_qvab
!! "KOVIX_QVAB", described there for both modules: the status in `errcode`,
!! the kinds, the corner lists, the order of the data and the compiler.
module kovix_qvad
  use, intrinsic :: iso_c_binding
  use hdf5
  implicit none
  private

  public :: qvadread_region_f, qvadcopy_region_f, qvadread_bitfield_value_f

  interface
    integer(c_int) function qvadread_region_c(file_name, path, file_name_len, path_len, &
        block_corners, rank, mem_type_id, buf) bind(c, name='QVADread_region_c')
      import :: c_int, c_char, c_ptr, HID_T, HSIZE_T
      character(kind=c_char), dimension(*), intent(in) :: file_name, path
      integer(c_int), intent(in) :: file_name_len, path_len, rank
      integer(HSIZE_T), dimension(*), intent(in) :: block_corners
      integer(HID_T), intent(in) :: mem_type_id
      type(c_ptr), value :: buf
    end function qvadread_region_c

    integer(c_int) function qvadcopy_region_c(src_file_name, src_file_name_len, src_path, &
        src_path_len, src_block_corners, src_rank, dest_file_name, dest_file_name_len, &
        dest_path, dest_path_len, dest_block_corners, dest_rank) &
        bind(c, name='QVADcopy_region_c')
      import :: c_int, c_char, HSIZE_T
      character(kind=c_char), dimension(*), intent(in) :: src_file_name, src_path, &
                                                          dest_file_name, dest_path
      integer(c_int), intent(in) :: src_file_name_len, src_path_len, src_rank, &
                                    dest_file_name_len, dest_path_len, dest_rank
      integer(HSIZE_T), dimension(*), intent(in) :: src_block_corners, dest_block_corners
    end function qvadcopy_region_c

    integer(c_int) function qvadread_bitfield_value_c(dset_id, num_values, offsets, lengths, &
        space_id, values) bind(c, name='QVADread_bitfield_value_c')
      import :: c_int, c_ptr, HID_T
      integer(HID_T), intent(in) :: dset_id, space_id
      integer(c_int), intent(in) :: num_values
      integer(c_int), dimension(*), intent(in) :: offsets, lengths
      type(c_ptr), value :: values
    end function qvadread_bitfield_value_c
  end interface

  include 'kovix_refuse.inc'

contains

  !> @brief Reads one block of a dataset given by file name and path.
  !!
  !! The file is opened read-only for the call and closed before it returns.
  !! The block's elements arrive in C row-major order of the block, that is
  !! Fortran order as a Fortran program sees the dataset: for
  !! [r0, c0, r1, c1] an array buf(r1-r0+1, c1-c0+1) receives
  !! buf(i, j) = a(r0+i-1, c0+j-1).
  !!
  !! @param[in]  file_name     CHARACTER(LEN=*): an existing HDF5 file.
  !! @param[in]  path          CHARACTER(LEN=*): the dataset in that file.
  !! @param[in]  block_corners INTEGER(HSIZE_T), DIMENSION(:): corner list of
  !!                           the block, of the dataset's rank.
  !! @param[in]  mem_type_id   INTEGER(HID_T): memory datatype of the read.
  !! @param[in]  buf           TYPE(C_PTR): C_LOC of an array with room for
  !!                           every element of the block in mem_type_id.
  !! @param[out] errcode       INTEGER: 0 on success, -1 on failure (buf is
  !!                           then untouched unless the read itself failed).
  subroutine qvadread_region_f(file_name, path, block_corners, mem_type_id, buf, errcode)
    character(len=*), intent(in) :: file_name, path
    integer(HSIZE_T), dimension(:), intent(in) :: block_corners
    integer(HID_T), intent(in) :: mem_type_id
    type(c_ptr), intent(in) :: buf
    integer, intent(out) :: errcode

    ! A strided block_corners reaches the stub as a contiguous copy.
    errcode = qvadread_region_c(file_name, path, len(file_name), len(path), block_corners, &
                                size(block_corners) / 2, mem_type_id, buf)
  end subroutine qvadread_region_f

  !> @brief Copies one block of a dataset into a dataset of another (or
  !! the same) file, both given by file name and path.
  !!
  !! The destination file is created when absent. When the destination
  !! dataset exists, the data go into the block dest_block_corners, a list of
  !! that dataset's rank (which may differ from the source's); a block of
  !! fewer elements than the source block receives the first elements of
  !! the source block in C order (Fortran order of the block as Fortran sees
  !! it), one of more elements is refused. (QVABCOPY_REGION_F and
  !! QVABCOPY_REFERENCE_F refuse any size mismatch.) When it does not exist,
  !! it is created in the source block's shape, with its parent groups, and
  !! dest_block_corners is not read (pass an empty array).
  !!
  !! @param[in]  src_file_name      CHARACTER(LEN=*): an existing HDF5 file.
  !! @param[in]  src_path           CHARACTER(LEN=*): the source dataset.
  !! @param[in]  src_block_corners  INTEGER(HSIZE_T), DIMENSION(:): corner
  !!                                list of the source block, of the source
  !!                                dataset's rank.
  !! @param[in]  dest_file_name     CHARACTER(LEN=*): the destination file.
  !! @param[in]  dest_path          CHARACTER(LEN=*): the destination dataset.
  !! @param[in]  dest_block_corners INTEGER(HSIZE_T), DIMENSION(:): corner
  !!                                list of the destination block.
  !! @param[out] errcode            INTEGER: 0 on success, -1 on failure.
  subroutine qvadcopy_region_f(src_file_name, src_path, src_block_corners, dest_file_name, &
                               dest_path, dest_block_corners, errcode)
    character(len=*), intent(in) :: src_file_name, src_path, dest_file_name, dest_path
    integer(HSIZE_T), dimension(:), intent(in) :: src_block_corners, dest_block_corners
    integer, intent(out) :: errcode

    errcode = qvadcopy_region_c(src_file_name, len(src_file_name), src_path, len(src_path), &
                                src_block_corners, size(src_block_corners) / 2, &
                                dest_file_name, len(dest_file_name), dest_path, len(dest_path), &
                                dest_block_corners, size(dest_block_corners) / 2)
  end subroutine qvadcopy_region_f

  !> @brief Splits each selected one-byte element of a dataset into bit
  !! fields.
  !!
  !! Field v of an element is the lengths(v) bits from bit offsets(v) on,
  !! offsets 1-based (1 is the least significant bit): offsets [1, 5] and
  !! lengths [4, 4] give the low and the high nibble. dims is the shape of
  !! values: its last extent is the number of fields (num_values), the
  !! product of the others the number of selected elements (1 to 7 extents).
  !! With two or more extents the values of field 1 for every element come
  !! first, then those of field 2, and so on: for dims = [n, num_values],
  !! values(e, v) is field v of element e (elements in the selection's order:
  !! points as listed, blocks in C order). For a box selection whose extents
  !! in C order are d1, ..., dk, dims = [d1, ..., dk, num_values] makes values,
  !! seen as an array of shape (dk, ..., d1, num_values), hold at
  !! (xk, ..., x1, v) field v of the box's element (xk, ..., x1) as Fortran
  !! sees it; only the product of the leading extents matters. With one
  !! extent, values keeps the library's order: the fields of element 1, then
  !! those of element 2, ...
  !!
  !! Refused (errcode -1): offsets or lengths shorter than num_values, an
  !! offset below 1, a negative length, a last extent of dims (with two or
  !! more) other than num_values. A dims whose product exceeds the size of
  !! values is the caller's error.
  !!
  !! @param[in]  dset_id    INTEGER(HID_T): an open dataset of one-byte
  !!                        elements.
  !! @param[in]  num_values INTEGER: the number of fields per element.
  !! @param[in]  offsets    INTEGER, DIMENSION(:): 1-based bit offset of each
  !!                        field.
  !! @param[in]  lengths    INTEGER, DIMENSION(:): width of each field in bits.
  !! @param[in]  space_id   INTEGER(HID_T): a dataspace of dset_id whose
  !!                        selection names the elements.
  !! @param[out] values     INTEGER, DIMENSION(*), TARGET: receives the
  !!                        fields, selected elements times num_values.
  !! @param[in]  dims       INTEGER, DIMENSION(:): the shape of values, as
  !!                        above.
  !! @param[out] errcode    INTEGER: 0 on success, -1 on failure (values then
  !!                        holds nothing meaningful).
  subroutine qvadread_bitfield_value_f(dset_id, num_values, offsets, lengths, space_id, values, &
                                       dims, errcode)
    integer(HID_T), intent(in) :: dset_id
    integer, intent(in) :: num_values
    integer, dimension(:), intent(in) :: offsets, lengths
    integer(HID_T), intent(in) :: space_id
    integer, dimension(*), intent(inout), target :: values
    integer, dimension(:), intent(in) :: dims
    integer, intent(out) :: errcode

    integer, allocatable :: fields(:)
    integer(c_int64_t) :: extents(7), n, f, p, e, v
    integer :: r

    if (size(offsets) < num_values .or. size(lengths) < num_values) then
      errcode = refuse('QVADREAD_BITFIELD_VALUE_F' // c_null_char, &
                       'QVAD: Fewer offsets or lengths than num_values' // c_null_char)
      return
    end if
    ! dims gives the fields per element last: another count would rearrange
    ! values the call never wrote.
    r = size(dims)
    if (r >= 2 .and. r <= 7) then
      if (dims(r) /= num_values) then
        errcode = refuse('QVADREAD_BITFIELD_VALUE_F' // c_null_char, &
                         'QVAD: The last extent of dims is not num_values' // c_null_char)
        return
      end if
    end if
    errcode = qvadread_bitfield_value_c(dset_id, num_values, offsets, lengths, space_id, &
                                        c_loc(values))
    if (errcode /= 0 .or. r < 2 .or. r > 7) return

    ! The library wrote the fields element by element: transpose that
    ! N x F table so that each field's values lie together.
    extents = 1
    extents(1:r) = dims
    f = extents(r)
    n = product(extents(1:r-1))
    if (n <= 0 .or. f <= 0) return
    p = n * f
    allocate(fields(p))
    do v = 0, f - 1
      do e = 0, n - 1
        fields(e + v*n + 1) = values(e*f + v + 1)
      end do
    end do
    values(1:p) = fields
  end subroutine qvadread_bitfield_value_f

end module kovix_qvad
