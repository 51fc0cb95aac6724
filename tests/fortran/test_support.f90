! SPDX-License-Identifier: BSD-3-Clause
! Checks and fixtures for the Fortran tests, made with HDF5's own Fortran
! interface so that they do not depend on the binding under test.
module ktf
  use, intrinsic :: iso_c_binding
  use hdf5
  implicit none
  private

  public :: check, check_equal, finish, start
  public :: remove_file, create_file, open_file, close_file, write_ints, write_bytes, read_ints, extent_of
  public :: block_ref, points_ref, all_ref, same_ref, open_object_count, grid
  public :: capture_begin, check_printed_nothing, check_one_record, check_hdf5_report

  integer :: failures = 0

  ! What a capture holds: characters printed, error stacks, records of the
  ! last stack, and of those the library's own.
  type :: print_counts
    integer :: bytes, stacks, records, own
  end type print_counts

  ! Standard error captured around a call (capture.cpp).
  interface
    subroutine capture_begin() bind(c, name='ktf_capture_begin')
    end subroutine capture_begin

    subroutine capture_end(bytes, stacks, records, own, library, file, function, message, &
        major, width) bind(c, name='ktf_capture_end')
      import :: c_int, c_char
      integer(c_int), intent(out) :: bytes, stacks, records, own
      character(kind=c_char), dimension(*), intent(out) :: library, file, function, message, major
      integer(c_int), value :: width
    end subroutine capture_end
  end interface

  interface check_equal
    module procedure equal_i8_array, equal_i4_array, equal_i8, equal_i4, equal_string
  end interface check_equal

contains

  ! Opens HDF5's Fortran interface, which sets the H5*_F constants.
  subroutine start()
    integer :: error
    call h5open_f(error)
    if (error /= 0) stop 2
  end subroutine start

  subroutine check(condition, what)
    logical, intent(in) :: condition
    character(len=*), intent(in) :: what
    if (.not. condition) then
      failures = failures + 1
      write(*, '(a, a)') 'FAILED: ', what
    end if
  end subroutine check

  subroutine equal_i8_array(got, want, what)
    integer(c_int64_t), dimension(:), intent(in) :: got, want
    character(len=*), intent(in) :: what
    if (size(got) /= size(want)) then
      call check(.false., what // ' (size)')
      write(*, '(a, i0, a, i0)') '  got ', size(got), ' values, want ', size(want)
    else if (any(got /= want)) then
      call check(.false., what)
      write(*, '(a, *(1x, i0))') '  got: ', got
      write(*, '(a, *(1x, i0))') '  want:', want
    end if
  end subroutine equal_i8_array

  subroutine equal_i4_array(got, want, what)
    integer, dimension(:), intent(in) :: got, want
    character(len=*), intent(in) :: what
    call equal_i8_array(int(got, c_int64_t), int(want, c_int64_t), what)
  end subroutine equal_i4_array

  subroutine equal_i8(got, want, what)
    integer(c_int64_t), intent(in) :: got, want
    character(len=*), intent(in) :: what
    if (got /= want) then
      call check(.false., what)
      write(*, '(a, i0, a, i0)') '  got ', got, ', want ', want
    end if
  end subroutine equal_i8

  subroutine equal_i4(got, want, what)
    integer, intent(in) :: got, want
    character(len=*), intent(in) :: what
    call equal_i8(int(got, c_int64_t), int(want, c_int64_t), what)
  end subroutine equal_i4

  subroutine equal_string(got, want, what)
    character(len=*), intent(in) :: got, want
    character(len=*), intent(in) :: what
    if (len(got) /= len(want) .or. got /= want) then
      call check(.false., what)
      write(*, '(a, a, a)') '  got:  "', got, '"'
      write(*, '(a, a, a)') '  want: "', want, '"'
    end if
  end subroutine equal_string

  ! Ends the capture that capture_begin started: nothing was printed.
  subroutine check_printed_nothing(what)
    character(len=*), intent(in) :: what
    type(print_counts) :: p
    p = captured_counts()
    call check_equal(p%bytes, 0, what // ': prints nothing')
  end subroutine check_printed_nothing

  ! Ends the capture that capture_begin started: one error stack was printed,
  ! holding one record of the library's class, pushed in `function` with
  ! `message`. A refusal of the binding (`function` is a C stub, ending in
  ! _c, or a module procedure, ending in _F) is the only record of its stack
  ! and names the stubs' file; the library's records name its family's file
  ! and follow those of the HDF5 call that failed.
  subroutine check_one_record(function, message, what)
    character(len=*), intent(in) :: function, message, what
    integer(c_int) :: bytes, stacks, records, own
    character(len=120) :: got_library, got_file, got_function, got_message, got_major
    character(len=:), allocatable :: file
    call capture_end(bytes, stacks, records, own, got_library, got_file, got_function, &
                     got_message, got_major, 120)
    call check_equal(int(stacks), 1, what // ': one stack printed')
    call check_equal(int(own), 1, what // ': one record of the library''s class')
    file = 'src/kovix_' // function(1:4) // '.cpp'
    if (function(len(function)-1:) == '_c' .or. function(len(function)-1:) == '_F') then
      file = 'fortran/kovix_stubs.c'
      call check_equal(int(records), 1, what // ': no other record')
    end if
    call check_equal(trim(got_library), 'HDF5:HL (1.8.14)', what // ': error class')
    call check_equal(trim(got_major), 'Failure in High-Level API', what // ': major message')
    call check_equal(trim(got_file), file, what // ': file')
    call check_equal(trim(got_function), function, what // ': function')
    call check_equal(trim(got_message), message, what // ': message')
  end subroutine check_one_record

  ! Ends the capture that capture_begin started: one error stack was printed,
  ! HDF5's own (the binding failed on an HDF5 call of its own before the
  ! library was called), with no record of the library's class.
  subroutine check_hdf5_report(what)
    character(len=*), intent(in) :: what
    type(print_counts) :: p
    p = captured_counts()
    call check_equal(p%stacks, 1, what // ': one stack printed')
    call check(p%records > 0, what // ': HDF5''s records')
    call check_equal(p%own, 0, what // ': no record of the library''s class')
  end subroutine check_hdf5_report

  ! Ends the capture and counts what it holds, for the checks that need no
  ! record's fields.
  function captured_counts() result(p)
    type(print_counts) :: p
    integer(c_int) :: bytes, stacks, records, own
    character(len=120) :: library, file, function, message, major
    call capture_end(bytes, stacks, records, own, library, file, function, message, major, 120)
    p = print_counts(bytes, stacks, records, own)
  end function captured_counts

  ! Ends the program: status 1 when a check failed.
  subroutine finish()
    integer :: error
    call h5close_f(error)
    if (failures > 0) then
      write(*, '(i0, a)') failures, ' check(s) failed'
      stop 1
    end if
    write(*, '(a)') 'all checks passed'
  end subroutine finish

  ! Removes the file `name` left by an earlier run, if there is one.
  subroutine remove_file(name)
    character(len=*), intent(in) :: name
    integer :: unit, status
    open(newunit=unit, file=name, status='old', iostat=status)
    if (status == 0) close(unit, status='delete')
  end subroutine remove_file

  subroutine create_file(name, file)
    character(len=*), intent(in) :: name
    integer(HID_T), intent(out) :: file
    integer :: error
    call h5fcreate_f(name, H5F_ACC_TRUNC_F, file, error)
    if (error /= 0) stop 3
  end subroutine create_file

  subroutine open_file(name, file)
    character(len=*), intent(in) :: name
    integer(HID_T), intent(out) :: file
    integer :: error
    call h5fopen_f(name, H5F_ACC_RDWR_F, file, error)
    if (error /= 0) stop 3
  end subroutine open_file

  subroutine close_file(file)
    integer(HID_T), intent(in) :: file
    integer :: error
    call h5fclose_f(file, error)
    if (error /= 0) stop 3
  end subroutine close_file

  ! v(i, j) = 10 * i + j for a Fortran array of shape (n1, n2).
  function grid(n1, n2) result(v)
    integer, intent(in) :: n1, n2
    integer :: v(n1, n2), i, j
    do j = 1, n2
      do i = 1, n1
        v(i, j) = 10 * i + j
      end do
    end do
  end function grid

  ! Creates the dataset `path` (groups included) of the Fortran shape
  ! `dims`, holding `values` in Fortran order, stored as native integers.
  subroutine write_ints(loc, path, dims, values)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    integer(HSIZE_T), dimension(:), intent(in) :: dims
    integer, dimension(*), intent(in), target :: values
    call write_typed(loc, path, dims, H5T_NATIVE_INTEGER, c_loc(values))
  end subroutine write_ints

  ! As write_ints, with one-byte unsigned elements: `values` holds their bit
  ! patterns, written without conversion.
  subroutine write_bytes(loc, path, dims, values)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    integer(HSIZE_T), dimension(:), intent(in) :: dims
    integer(c_int8_t), dimension(*), intent(in), target :: values
    call write_typed(loc, path, dims, H5T_STD_U8LE, c_loc(values))
  end subroutine write_bytes

  subroutine write_typed(loc, path, dims, file_type, data)
    integer(HID_T), intent(in) :: loc, file_type
    character(len=*), intent(in) :: path
    integer(HSIZE_T), dimension(:), intent(in) :: dims
    type(c_ptr), intent(in) :: data
    integer(HID_T) :: space, dset, lcpl
    integer :: error
    call h5pcreate_f(H5P_LINK_CREATE_F, lcpl, error)
    call h5pset_create_inter_group_f(lcpl, 1, error)
    call h5screate_simple_f(size(dims), dims, space, error)
    call h5dcreate_f(loc, path, file_type, space, dset, error, lcpl_id=lcpl)
    if (error /= 0) stop 4
    call h5dwrite_f(dset, file_type, data, error)
    if (error /= 0) stop 4
    call h5dclose_f(dset, error)
    call h5sclose_f(space, error)
    call h5pclose_f(lcpl, error)
  end subroutine write_typed

  ! The Fortran shape of the dataset `path`.
  function extent_of(loc, path) result(dims)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    integer(HSIZE_T), allocatable :: dims(:)
    integer(HSIZE_T) :: maxdims(7), got(7)
    integer(HID_T) :: dset, space
    integer :: rank, error
    call h5dopen_f(loc, path, dset, error)
    if (error /= 0) then
      allocate(dims(0))
      return
    end if
    call h5dget_space_f(dset, space, error)
    call h5sget_simple_extent_ndims_f(space, rank, error)
    call h5sget_simple_extent_dims_f(space, got(1:rank), maxdims(1:rank), error)
    dims = got(1:rank)
    call h5sclose_f(space, error)
    call h5dclose_f(dset, error)
  end function extent_of

  ! All elements of the dataset `path`, in Fortran order.
  function read_ints(loc, path) result(values)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    integer, allocatable, target :: values(:)
    integer(HID_T) :: dset
    type(c_ptr) :: data
    integer :: error
    allocate(values(product(extent_of(loc, path))))
    call h5dopen_f(loc, path, dset, error)
    if (error /= 0) stop 5
    data = c_loc(values)
    call h5dread_f(dset, H5T_NATIVE_INTEGER, data, error)
    call h5dclose_f(dset, error)
  end function read_ints

  ! A region reference to the union of blocks of `path`; block b starts at
  ! the 1-based Fortran coordinates first(:, b) and has the extents
  ! counts(:, b).
  subroutine block_ref(loc, path, first, counts, ref)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    integer(HSIZE_T), dimension(:, :), intent(in) :: first, counts
    type(hdset_reg_ref_t_f), intent(out) :: ref
    integer(HID_T) :: dset, space
    integer :: error, b, op
    call h5dopen_f(loc, path, dset, error)
    call h5dget_space_f(dset, space, error)
    do b = 1, size(first, 2)
      op = H5S_SELECT_OR_F
      if (b == 1) op = H5S_SELECT_SET_F
      call h5sselect_hyperslab_f(space, op, first(:, b) - 1, counts(:, b), error)
    end do
    call h5rcreate_f(loc, path, space, ref, error)
    if (error /= 0) stop 6
    call h5sclose_f(space, error)
    call h5dclose_f(dset, error)
  end subroutine block_ref

  ! A region reference to points of `path`, given as 1-based Fortran
  ! coordinates coords(:, point).
  subroutine points_ref(loc, path, coords, ref)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    integer(HSIZE_T), dimension(:, :), intent(in) :: coords
    type(hdset_reg_ref_t_f), intent(out) :: ref
    integer(HID_T) :: dset, space
    integer :: error
    call h5dopen_f(loc, path, dset, error)
    call h5dget_space_f(dset, space, error)
    call h5sselect_elements_f(space, H5S_SELECT_SET_F, size(coords, 1), &
                              int(size(coords, 2), SIZE_T), coords, error)
    call h5rcreate_f(loc, path, space, ref, error)
    if (error /= 0) stop 6
    call h5sclose_f(space, error)
    call h5dclose_f(dset, error)
  end subroutine points_ref

  ! A region reference that selects the whole dataset `path`.
  subroutine all_ref(loc, path, ref)
    integer(HID_T), intent(in) :: loc
    character(len=*), intent(in) :: path
    type(hdset_reg_ref_t_f), intent(out) :: ref
    integer(HID_T) :: dset, space
    integer :: error
    call h5dopen_f(loc, path, dset, error)
    call h5dget_space_f(dset, space, error)
    call h5sselect_all_f(space, error)
    call h5rcreate_f(loc, path, space, ref, error)
    if (error /= 0) stop 6
    call h5sclose_f(space, error)
    call h5dclose_f(dset, error)
  end subroutine all_ref

  logical function same_ref(a, b)
    type(hdset_reg_ref_t_f), intent(in) :: a, b
    same_ref = all(a%ref == b%ref)
  end function same_ref

  ! Identifiers of the given kind (H5F_OBJ_DATATYPE_F, ...) open in `file`.
  integer(c_int64_t) function open_object_count(file, kind) result(count)
    integer(HID_T), intent(in) :: file
    integer, intent(in) :: kind
    integer(SIZE_T) :: n
    integer :: error
    call h5fget_obj_count_f(file, kind, n, error)
    count = n
  end function open_object_count

end module ktf
