/* SPDX-License-Identifier: BSD-3-Clause */
/* Calls a deprecated HDF5 function: compiles against HDF5's headers as
 * installed, and must not compile against the headers of an HDF5 without its
 * deprecated symbols, or those headers would prove nothing. */
#include <hdf5.h>

hid_t probe(hid_t file, const void *ref) { return H5Rdereference1(file, H5R_DATASET_REGION, ref); }
