! SPDX-License-Identifier: BSD-3-Clause
! QVABCREATE_REGION_REFERENCES_F: corner lists of datasets of different
! ranks one after another, blank-padded names, strided corner sections,
! and the checks made before the library is called.
program create_region_references_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  integer(HID_T) :: file
  type(hdset_reg_ref_t_f), target :: refs(3), sentinel, every_other(4)
  character(len=16) :: paths(3)
  integer(HSIZE_T) :: strided(12)
  integer :: a(6), b(4, 6), errcode

  call start()
  call create_file('create.h5', file)
  a = [(100 + errcode, errcode = 1, 6)]
  b = grid(4, 6)
  call write_ints(file, '/a', [6_HSIZE_T], a)
  call write_ints(file, '/g/b', [4_HSIZE_T, 6_HSIZE_T], b)
  paths = [character(len=16) :: '/a', '/g/b', '/missing']
  sentinel%ref = 7

  ! Rank 1 takes (1, 4), rank 2 takes (1, 2) to (3, 5), Fortran form.
  refs = sentinel
  call qvabcreate_region_references_f(file, 2_SIZE_T, paths, &
       [1_HSIZE_T, 4_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T, 5_HSIZE_T], refs, errcode)
  call check_equal(errcode, 0, 'two ranks: succeeds')
  call check_equal(region_values(refs(1)), a(1:4), 'rank 1 block')
  call check_equal(region_values(refs(2)), reshape(b(1:3, 2:5), [12]), 'rank 2 block')
  call check(same_ref(refs(3), sentinel), 'reference beyond num_paths untouched')

  ! Every other value of a section: the same corners, gathered.
  strided = 99
  strided(1:12:2) = [2_HSIZE_T, 2_HSIZE_T, 4_HSIZE_T, 1_HSIZE_T, 4_HSIZE_T, 6_HSIZE_T]
  call qvabcreate_region_references_f(file, 2_SIZE_T, paths, strided(1:12:2), refs, errcode)
  call check_equal(errcode, 0, 'strided corners: succeeds')
  call check_equal(region_values(refs(1)), a(2:2), 'strided corners: rank 1 block')
  call check_equal(region_values(refs(2)), reshape(b(4:4, 1:6), [6]), 'strided corners: rank 2 block')

  ! References written into a strided section land in its elements.
  every_other = sentinel
  call qvabcreate_region_references_f(file, 2_SIZE_T, paths, &
       [3_HSIZE_T, 3_HSIZE_T, 2_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 1_HSIZE_T], every_other(1:4:2), errcode)
  call check_equal(errcode, 0, 'strided references: succeeds')
  call check_equal(region_values(every_other(1)), a(3:3), 'strided references: first')
  call check_equal(region_values(every_other(3)), [b(2, 1)], 'strided references: second')
  call check(same_ref(every_other(2), sentinel) .and. same_ref(every_other(4), sentinel), &
             'strided references: elements in between untouched')

  ! The ranks ask for 6 values; 5 are given: nothing is created.
  refs = sentinel
  call capture_begin()
  call qvabcreate_region_references_f(file, 2_SIZE_T, paths, &
       [1_HSIZE_T, 4_HSIZE_T, 1_HSIZE_T, 2_HSIZE_T, 3_HSIZE_T], refs, errcode)
  call check_equal(errcode, -1, 'short corner array fails')
  call check_one_record('QVABcreate_region_references_c', &
                        'QVAB: Fewer block corners than the datasets'' ranks need', &
                        'short corner array')
  call check(same_ref(refs(1), sentinel) .and. same_ref(refs(2), sentinel), &
             'short corner array: no reference written')

  call capture_begin()
  call qvabcreate_region_references_f(file, 4_SIZE_T, paths, [(1_HSIZE_T, errcode = 1, 8)], &
                                      refs, errcode)
  call check_equal(errcode, -1, 'more paths than the arrays hold fails')
  call check_one_record('QVABCREATE_REGION_REFERENCES_F', &
                        'QVAB: num_paths is negative or exceeds the paths or references given', &
                        'more paths than the arrays hold')
  ! The binding learns the ranks first: HDF5 itself reports the dataset
  ! that cannot be opened.
  call capture_begin()
  call qvabcreate_region_references_f(file, 3_SIZE_T, paths, [(1_HSIZE_T, errcode = 1, 8)], &
                                      refs, errcode)
  call check_equal(errcode, -1, 'missing dataset fails')
  call check_hdf5_report('missing dataset')
  call check(same_ref(refs(1), sentinel) .and. same_ref(refs(2), sentinel), &
             'missing dataset: found before the library runs')

  call capture_begin()
  call qvabcreate_region_references_f(file, 0_SIZE_T, paths, [integer(HSIZE_T) ::], refs, errcode)
  call check_equal(errcode, 0, 'no paths: succeeds')
  call check_printed_nothing('no paths')
  call check(all([(same_ref(refs(errcode + 1), sentinel), errcode = 0, 2)]), &
             'no paths: no reference written')

  call close_file(file)
  call finish()

contains

  function region_values(ref) result(values)
    type(hdset_reg_ref_t_f), intent(in) :: ref
    integer, allocatable, target :: values(:)
    integer(SIZE_T) :: n
    integer :: error
    call qvabread_region_f(file, ref, H5T_NATIVE_INTEGER, n, c_null_ptr, error)
    allocate(values(max(n, 0_SIZE_T)))
    if (error == 0) call qvabread_region_f(file, ref, H5T_NATIVE_INTEGER, n, c_loc(values), error)
    if (error /= 0) deallocate(values)
    if (error /= 0) allocate(values(0))
  end function region_values

end program create_region_references_test
