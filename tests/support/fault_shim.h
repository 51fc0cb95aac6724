/* SPDX-License-Identifier: BSD-3-Clause */
/* Fault injection for the test build of the library.
 *
 * The shim is a shared library that the fault-injection runner loads before
 * libhdf5, so that it interposes every HDF5 function the library calls. A
 * wrapper forwards to the real function, except for the one call that the
 * test chose to fail: it then returns the failure value that HDF5 gives
 * (negative, or 0 for sizes) with a record of HDF5's class on the stack.
 * A close that fails still releases its identifier, as HDF5's own closes
 * do. Allocations of the library are counted in the same sequence.
 *
 * Only calls made from the fault-injection copy of the library
 * (libkovix_faulty) are counted and failed; the tests' own HDF5 calls and
 * HDF5's calls into itself are always forwarded.
 */
#ifndef KOVIX_FAULT_SHIM_H
#define KOVIX_FAULT_SHIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a new sequence of counted calls. The call with index `fail_at`
 * (0-based) fails; a negative index fails nothing. */
void kovix_fault_start(long fail_at);

/* The same, and every close counted after that call fails as well (still
 * releasing its identifier): the closes of a function's exit after a failure. */
void kovix_fault_start_with_closes(long fail_at);

/* Stops counting; every later call is forwarded. */
void kovix_fault_stop(void);

/* Number of calls counted since the last start, and the name of each (the
 * HDF5 function, or "allocate"). */
size_t kovix_fault_count(void);
const char *kovix_fault_name(size_t index);

/* The identifiers created by the library's calls since the last start that
 * are still open: their number, and up to `max` of them in `ids`. */
size_t kovix_fault_open_ids(long long *ids, size_t max);

/* Whether the chosen call was reached since the last start. */
int kovix_fault_fired(void);

/* Consulted by the library's allocator: nonzero when this allocation fails. */
int kovix_fault_allocation(void);

/* Told by the library when it starts (nonzero) and ends (zero) work whose
 * calls are neither counted nor failed (src/uncounted.hpp): its file
 * driver's callbacks, which HDF5 makes from inside its own functions, and its
 * scan over every open file of the process. */
void kovix_fault_uncounted(int entering);

#ifdef __cplusplus
}
#endif

#endif
