! SPDX-License-Identifier: BSD-3-Clause
! QVABCREATE_REF_TO_ALL_F: both kinds of reference over a group with a
! subgroup, blank-padded paths, and a failure.
program ref_to_all_test
  use, intrinsic :: iso_c_binding
  use hdf5
  use kovix_qvab
  use ktf
  implicit none

  integer(HID_T) :: file
  integer :: errcode

  call start()
  call create_file('all.h5', file)
  call write_ints(file, '/grp/d1', [2_HSIZE_T], [1, 2])
  call write_ints(file, '/grp/d2', [3_HSIZE_T], [1, 2, 3])
  call write_ints(file, '/grp/sub/d3', [1_HSIZE_T], [1])

  call qvabcreate_ref_to_all_f(file, '/grp   ', '/refs/regions   ', H5_INDEX_NAME_F, &
                               H5_ITER_INC_F, H5R_DATASET_REGION_F, errcode)
  call check_equal(errcode, 0, 'region references: succeeds')
  call check_equal(extent_of(file, '/refs/regions'), [3_HSIZE_T], 'one per dataset')
  call check(region_names() == '/grp/d1 /grp/d2 /grp/sub/d3 ', 'region references in name order')

  call qvabcreate_ref_to_all_f(file, '/grp', '/refs/objects', H5_INDEX_NAME_F, H5_ITER_INC_F, &
                               H5R_OBJECT_F, errcode)
  call check_equal(errcode, 0, 'object references: succeeds')
  call check_equal(extent_of(file, '/refs/objects'), [4_HSIZE_T], 'one per object')

  call capture_begin()
  call qvabcreate_ref_to_all_f(file, '/grp', '/refs/objects', H5_INDEX_NAME_F, H5_ITER_INC_F, &
                               H5R_OBJECT_F, errcode)
  call check_equal(errcode, -1, 'an existing destination fails')
  call check_one_record('QVABcreate_ref_to_all', 'QVAB: Unable to create region references to objects', &
                        'an existing destination')
  call capture_begin()
  call qvabcreate_ref_to_all_f(file, '/none', '/refs/none', H5_INDEX_NAME_F, H5_ITER_INC_F, &
                               H5R_DATASET_REGION_F, errcode)
  call check_equal(errcode, -1, 'a missing group fails')
  call check_one_record('QVABcreate_ref_to_all', &
                        'QVAB: Failure in internal callback routine H5Oget_info_by_name', &
                        'a missing group')

  call close_file(file)
  call finish()

contains

  ! The names of the datasets that /refs/regions refers to, in its order.
  function region_names() result(names)
    character(len=:), allocatable :: names
    type(hdset_reg_ref_t_f), target :: refs(3)
    character(len=64) :: name
    integer(HID_T) :: dset
    integer(SIZE_T) :: name_len
    type(c_ptr) :: data
    integer :: i, error
    call h5dopen_f(file, '/refs/regions', dset, error)
    data = c_loc(refs)
    call h5dread_f(dset, H5T_STD_REF_DSETREG, data, error)
    call h5dclose_f(dset, error)
    names = ''
    do i = 1, 3
      call h5rget_name_f(file, refs(i), name, error, name_len)
      names = names // trim(name) // ' '
    end do
  end function region_names

end program ref_to_all_test
