! Fortran interface of the path-based family of kovix.
!
! Names are passed with their declared length; trailing blanks are dropped
! on the C side. Corner arrays are Fortran corner lists (see KOVIX_QVAB).
! Every procedure returns 0 or -1 in errcode and never stops the program.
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

contains

  ! Reads the block block_corners of the dataset path in the file file_name
  ! into buf (C_LOC of an array with room for the whole block), in C
  ! row-major order of the block, that is Fortran order as a Fortran program
  ! sees the dataset.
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

  ! Copies one block of a dataset into a block of a dataset of another (or
  ! the same) file; the destination file, groups and dataset are created
  ! when missing. Each corner list has its own rank.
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

  ! Splits each element selected by space_id in dset_id into num_values bit
  ! fields (offsets 1-based, 1 being the least significant bit). values is
  ! described by dims, its shape: the leading extents count the elements, the
  ! last one (num_values) the fields. With two or more extents the values of
  ! field 1 for all elements come first, then those of field 2, and so on, so
  ! that for dims = (n, num_values) values(e, v) is field v of element e.
  ! Fails when offsets or lengths hold fewer than num_values elements.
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

    errcode = -1
    if (size(offsets) < num_values .or. size(lengths) < num_values) return
    ! dims gives the fields per element last: another count would rearrange
    ! values the call never wrote.
    r = size(dims)
    if (r >= 2 .and. r <= 7) then
      if (dims(r) /= num_values) return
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
