! SPDX-License-Identifier: BSD-3-Clause
! What the binding refuses before libkovix sees it, with one record of the
! library's class: a corner list of another rank than the dataset it meets
! (the library would read as many corners as the dataset has dimensions),
! bit offsets below 1 and negative bit lengths. Beside each refusal, the
! cases that must still pass: the dataset's rank, an odd last value, a
! destination that does not exist yet (it reads no corner).
program refusals_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use kovix_qvad
  use ktf
  implicit none

  ! One call of a procedure with a corner list. An empty message: the call
  ! succeeds and prints nothing; otherwise it fails with one record of
  ! `function` carrying that message.
  ! The corner list is its first n values; each call gets it as an array of
  ! its own, so that a read past it is one past an allocation.
  type :: corner_case
    character(len=48) :: what
    character(len=12) :: path
    integer(HSIZE_T) :: corners(8)
    integer :: n
    character(len=24) :: function
    character(len=80) :: message
  end type corner_case

  ! A copy by path: the source is always /d2 (5 x 4).
  type :: copy_case
    character(len=48) :: what
    integer(HSIZE_T) :: src(8), dest(8)
    integer :: n_src, n_dest
    character(len=12) :: dest_path
    character(len=80) :: message
  end type copy_case

  character(len=*), parameter :: src_file = 'refusals.h5', dest_file = 'refusals_dest.h5'
  character(len=*), parameter :: qvad_rank = 'QVAD: Block corners of another rank than the dataset'
  character(len=*), parameter :: qvab_rank = &
      'QVAB: Block corners of another rank than the destination dataset'
  character(len=*), parameter :: src_rank = &
      'QVAD: Source block corners of another rank than the source dataset'
  character(len=*), parameter :: dest_rank = &
      'QVAD: Destination block corners of another rank than the destination dataset'
  integer(HSIZE_T), parameter :: none(0) = [integer(HSIZE_T) ::]

  type(corner_case) :: reads(9), copies(6), references(5)
  type(copy_case) :: path_copies(9)
  integer(HID_T) :: file
  type(hdset_reg_ref_t_f), target :: ref
  integer :: v(5, 4), cube(12), i

  call start()
  call remove_file(dest_file)
  call create_file(src_file, file)
  v = grid(5, 4)
  cube = [(i, i = 1, 12)]
  call write_ints(file, '/d2', [5_HSIZE_T, 4_HSIZE_T], v)
  call write_ints(file, '/d3', [3_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T], cube)
  ! The block v(2:3, 1:3): 2 x 3 as Fortran sees it.
  call block_ref(file, '/d2', reshape([2_HSIZE_T, 1_HSIZE_T], [2, 1]), &
                 reshape([2_HSIZE_T, 3_HSIZE_T], [2, 1]), ref)
  call close_file(file)
  call create_file(dest_file, file)
  call close_file(file)

  reads = [ &
    case_of('rank 2 list, 2-D dataset', '/d2', [2_HSIZE_T, 3_HSIZE_T, 3_HSIZE_T, 4_HSIZE_T], &
                '', ''), &
    case_of('rank 2 list with an odd last value', '/d2', &
                [2_HSIZE_T, 3_HSIZE_T, 3_HSIZE_T, 4_HSIZE_T, 9_HSIZE_T], '', ''), &
    case_of('rank 3 list, 3-D dataset', '/d3', &
                [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T], '', ''), &
    ! Read as a rank-2 list, its first values would be the one element (1, 1).
    case_of('rank 3 list, 2-D dataset', '/d2', &
                [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T, 1_HSIZE_T], &
                'QVADread_region_c', qvad_rank), &
    case_of('rank 1 list, 2-D dataset', '/d2', [2_HSIZE_T, 3_HSIZE_T], &
                'QVADread_region_c', qvad_rank), &
    case_of('empty list, 2-D dataset', '/d2', none, 'QVADread_region_c', qvad_rank), &
    case_of('rank 1 list, 3-D dataset', '/d3', [1_HSIZE_T, 2_HSIZE_T], &
                'QVADread_region_c', qvad_rank), &
    case_of('rank 2 list with an odd value, 3-D dataset', '/d3', &
                [1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T], &
                'QVADread_region_c', qvad_rank), &
    case_of('missing dataset: the library reports it', '/none', none, &
                'QVADread_region', 'QVAD: Failed to open dataset')]
  do i = 1, size(reads)
    call read_case(reads(i))
  end do

  ! Into /dst (6 x 6) of the destination file, or a dataset not there yet.
  copies = [ &
    case_of('rank 2 list', '/dst', [3_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], '', ''), &
    case_of('rank 2 list with an odd last value', '/dst', &
                [1_HSIZE_T, 4_HSIZE_T, 3_HSIZE_T, 5_HSIZE_T, 7_HSIZE_T], '', ''), &
    case_of('rank 3 list, new destination', '/new', &
                [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 1_HSIZE_T], '', ''), &
    case_of('rank 3 list, 2-D destination', '/dst', &
                [3_HSIZE_T, 2_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T, 1_HSIZE_T], &
                'QVABcopy_region_c', qvab_rank), &
    case_of('rank 1 list, 2-D destination', '/dst', [1_HSIZE_T, 6_HSIZE_T], &
                'QVABcopy_region_c', qvab_rank), &
    case_of('empty list, 2-D destination', '/dst', none, 'QVABcopy_region_c', qvab_rank)]
  do i = 1, size(copies)
    call copy_region_case(copies(i), .false.)
  end do

  references = [ &
    case_of('rank 2 list', '/dst', [3_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], '', ''), &
    case_of('rank 3 list, 2-D destination', '/dst', &
                [3_HSIZE_T, 2_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T, 1_HSIZE_T], &
                'QVABcopy_reference_c', qvab_rank), &
    case_of('rank 1 list, 2-D destination', '/dst', [1_HSIZE_T, 6_HSIZE_T], &
                'QVABcopy_reference_c', qvab_rank), &
    case_of('empty list, 2-D destination', '/dst', none, 'QVABcopy_reference_c', qvab_rank), &
    case_of('missing destination: the library reports it', '/none', &
                [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 1_HSIZE_T], &
                'QVABcopy_reference', 'QVAB: Failed to open dataset')]
  do i = 1, size(references)
    call copy_region_case(references(i), .true.)
  end do

  path_copies = [ &
    copy_of('both lists of their datasets'' ranks', [2_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, 3_HSIZE_T], &
              '/dst', [3_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], ''), &
    copy_of('smaller destination: the first elements', [2_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, &
              3_HSIZE_T], '/dst', [1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 2_HSIZE_T], ''), &
    copy_of('rank 3 list, new destination', [2_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, 3_HSIZE_T], &
              '/new', [1_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 1_HSIZE_T], ''), &
    copy_of('source: rank 3 list, 2-D dataset', [2_HSIZE_T, 1_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, &
              3_HSIZE_T, 1_HSIZE_T], '/dst', [3_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], &
              src_rank), &
    copy_of('source: rank 1 list, 2-D dataset', [2_HSIZE_T, 3_HSIZE_T], '/dst', &
              [3_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T], src_rank), &
    copy_of('source: empty list', none, '/new', none, src_rank), &
    copy_of('destination: rank 3 list, 2-D dataset', [2_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, &
              3_HSIZE_T], '/dst', [3_HSIZE_T, 2_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T, 4_HSIZE_T, &
              1_HSIZE_T], dest_rank), &
    copy_of('destination: rank 1 list, 2-D dataset', [2_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, &
              3_HSIZE_T], '/dst', [1_HSIZE_T, 6_HSIZE_T], dest_rank), &
    copy_of('destination: empty list, 2-D dataset', [2_HSIZE_T, 1_HSIZE_T, 3_HSIZE_T, &
              3_HSIZE_T], '/dst', none, dest_rank)]
  do i = 1, size(path_copies)
    call path_copy_case(path_copies(i))
  end do

  call bitfield_cases()
  call finish()

contains

  function case_of(what, path, corners, function, message) result(c)
    character(len=*), intent(in) :: what, path, function, message
    integer(HSIZE_T), dimension(:), intent(in) :: corners
    type(corner_case) :: c
    c = corner_case(what, path, 0, size(corners), function, message)
    c%corners(1:c%n) = corners
  end function case_of

  function copy_of(what, src, dest_path, dest, message) result(c)
    character(len=*), intent(in) :: what, dest_path, message
    integer(HSIZE_T), dimension(:), intent(in) :: src, dest
    type(copy_case) :: c
    c = copy_case(what, 0, 0, size(src), size(dest), dest_path, message)
    c%src(1:c%n_src) = src
    c%dest(1:c%n_dest) = dest
  end function copy_of

  ! The elements of the Fortran block `corners` (rank 2) of v, in Fortran
  ! order, which is C order of the block.
  function block_of(corners) result(values)
    integer(HSIZE_T), dimension(:), intent(in) :: corners
    integer, allocatable :: values(:)
    values = reshape(v(corners(1):corners(3), corners(2):corners(4)), &
                     [int((corners(3) - corners(1) + 1) * (corners(4) - corners(2) + 1))])
  end function block_of

  ! A 6 x 6 destination holding zeros and, from the block `corners` on, the
  ! first elements of `values` in C order of that block.
  function placed(corners, values) result(dest)
    integer(HSIZE_T), dimension(:), intent(in) :: corners
    integer, dimension(:), intent(in) :: values
    integer :: dest(6, 6), rows, cols
    dest = 0
    rows = int(corners(3) - corners(1) + 1)
    cols = int(corners(4) - corners(2) + 1)
    dest(corners(1):corners(3), corners(2):corners(4)) = reshape(values(1:rows*cols), [rows, cols])
  end function placed

  subroutine check_outcome(function, message, errcode, what)
    character(len=*), intent(in) :: function, message, what
    integer, intent(in) :: errcode
    if (message == '') then
      call check_equal(errcode, 0, what // ': succeeds')
      call check_printed_nothing(what)
    else
      call check_equal(errcode, -1, what // ': fails')
      call check_one_record(trim(function), trim(message), what)
    end if
  end subroutine check_outcome

  ! A fresh destination file holding /dst, 6 x 6 zeros.
  subroutine fresh_destination()
    integer(HID_T) :: dest
    call create_file(dest_file, dest)
    call write_ints(dest, '/dst', [6_HSIZE_T, 6_HSIZE_T], [(0, i = 1, 36)])
    call close_file(dest)
  end subroutine fresh_destination

  subroutine read_case(c)
    type(corner_case), intent(in) :: c
    integer, target :: got(12)
    integer(HSIZE_T), allocatable :: corners(:)
    integer :: errcode
    character(len=:), allocatable :: what
    what = 'QVADREAD_REGION_F, ' // trim(c%what)
    allocate(corners, source=c%corners(1:c%n))
    got = -1
    call capture_begin()
    call qvadread_region_f(src_file, c%path, corners, H5T_NATIVE_INTEGER, c_loc(got), errcode)
    call check_outcome(c%function, c%message, errcode, what)
    if (c%message /= '') then
      call check_equal(got, [(-1, i = 1, 12)], what // ': nothing read')
    else if (c%path == '/d3') then
      call check_equal(got, cube, what // ': values')
    else
      call check_equal(got(1:4), block_of(corners), what // ': values')
    end if
  end subroutine read_case

  ! QVABCOPY_REGION_F, or QVABCOPY_REFERENCE_F when `reference`, of the
  ! block v(2:3, 1:3).
  subroutine copy_region_case(c, reference)
    type(corner_case), intent(in) :: c
    logical, intent(in) :: reference
    type(hdset_reg_ref_t_f), target :: new_ref
    integer(HID_T) :: src, dest
    integer(HSIZE_T), allocatable :: corners(:)
    integer :: errcode, want(6, 6)
    character(len=:), allocatable :: what
    allocate(corners, source=c%corners(1:c%n))
    what = trim(merge('QVABCOPY_REFERENCE_F,', 'QVABCOPY_REGION_F,   ', reference)) // ' ' // trim(c%what)
    call fresh_destination()
    call open_file(src_file, src)
    call capture_begin()
    if (reference) then
      call qvabcopy_reference_f(src, ref, dest_file, c%path, corners, new_ref, errcode)
    else
      call qvabcopy_region_f(src, ref, dest_file, c%path, corners, errcode)
    end if
    call check_outcome(c%function, c%message, errcode, what)
    call close_file(src)

    call open_file(dest_file, dest)
    want = 0
    if (c%message == '' .and. c%path == '/dst') want = placed(corners, block_of([2_HSIZE_T, &
        1_HSIZE_T, 3_HSIZE_T, 3_HSIZE_T]))
    call check_equal(read_ints(dest, '/dst'), reshape(want, [36]), what // ': destination')
    if (c%message == '' .and. c%path == '/new') &
      call check_equal(extent_of(dest, '/new'), [2_HSIZE_T, 3_HSIZE_T], what // ': new dataset')
    call close_file(dest)
  end subroutine copy_region_case

  subroutine path_copy_case(c)
    type(copy_case), intent(in) :: c
    integer(HID_T) :: dest
    integer(HSIZE_T), allocatable :: src(:), dest_corners(:)
    integer :: errcode, want(6, 6)
    character(len=:), allocatable :: what, function
    what = 'QVADCOPY_REGION_F, ' // trim(c%what)
    allocate(src, source=c%src(1:c%n_src))
    allocate(dest_corners, source=c%dest(1:c%n_dest))
    function = 'QVADcopy_region_c'
    call fresh_destination()
    call capture_begin()
    call qvadcopy_region_f(src_file, '/d2', src, dest_file, c%dest_path, dest_corners, errcode)
    call check_outcome(function, c%message, errcode, what)

    call open_file(dest_file, dest)
    want = 0
    if (c%message == '' .and. c%dest_path == '/dst') want = placed(dest_corners, block_of(src))
    call check_equal(read_ints(dest, '/dst'), reshape(want, [36]), what // ': destination')
    if (c%message == '' .and. c%dest_path == '/new') &
      call check_equal(extent_of(dest, '/new'), [2_HSIZE_T, 3_HSIZE_T], what // ': new dataset')
    call close_file(dest)
  end subroutine path_copy_case

  ! The low and high nibble of three bytes, and fields that name no bits.
  subroutine bitfield_cases()
    type :: field_case
      character(len=40) :: what
      integer :: offsets(2), lengths(2)
      logical :: refused
    end type field_case
    type(field_case), parameter :: cases(*) = [ &
      field_case('offsets 1 and 5', [1, 5], [4, 4], .false.), &
      field_case('a field of no bits', [1, 5], [4, 0], .false.), &
      field_case('offset 0', [0, 5], [4, 4], .true.), &
      field_case('negative offset', [1, -3], [4, 4], .true.), &
      field_case('negative length', [1, 5], [-1, 4], .true.)]
    integer(c_int8_t) :: bytes(3)
    integer(HID_T) :: file, dset, space
    integer, target :: values(6)
    integer :: errcode, k, b(3)
    character(len=:), allocatable :: what

    b = [165, 60, 240]
    bytes = int(b - merge(256, 0, b > 127), c_int8_t)
    call open_file(src_file, file)
    call write_bytes(file, '/bits', [3_HSIZE_T], bytes)
    call h5dopen_f(file, '/bits', dset, errcode)
    call h5dget_space_f(dset, space, errcode)
    do k = 1, size(cases)
      what = 'QVADREAD_BITFIELD_VALUE_F, ' // trim(cases(k)%what)
      values = -1
      call capture_begin()
      call qvadread_bitfield_value_f(dset, 2, cases(k)%offsets, cases(k)%lengths, space, values, &
                                     [3, 2], errcode)
      if (cases(k)%refused) then
        call check_outcome('QVADread_bitfield_value_c', &
                           'QVAD: Bit offset below 1 or negative bit length', errcode, what)
        call check_equal(values, [(-1, i = 1, 6)], what // ': nothing written')
      else
        call check_outcome('', '', errcode, what)
        call check_equal(values, [iand(b, 15), ishft(b, -4) * merge(1, 0, cases(k)%lengths(2) > 0)], &
                         what // ': values')
      end if
    end do
    call h5sclose_f(space, errcode)
    call h5dclose_f(dset, errcode)
    call close_file(file)
  end subroutine bitfield_cases

end program refusals_test
