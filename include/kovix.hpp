// SPDX-License-Identifier: BSD-3-Clause
/// @file
/// @brief The C++ interface over the C API of kovix.h.
///
/// Header-only, C++17 (with C++20 the functions that take or fill a sequence
/// also take a std::span). Every operation calls the exported C function of
/// kovix.h and keeps its semantics; what changes is how arguments and results
/// travel:
///
/// - results are returned as values (std::vector, std::string, structs)
///   instead of being written through pointers; a caller's buffer can be
///   given as pointer and length, a std::vector or (C++20) a std::span;
/// - identifiers that an operation hands to the caller are owned by
///   kovix::handle, which closes them once;
/// - a region reference is the value type kovix::region_ref; a block is
///   kovix::block, built from any integral values or ranges;
/// - with HDF5 1.12 or later, a reference of HDF5's newer kind (H5R_ref_t,
///   to an object, a region or an attribute) is the value type
///   kovix::reference, which remembers the file it was read from or made
///   in and hands it to the C functions as their loc_id (against an older
///   HDF5 a use of it stops the build, naming HDF5 1.12);
/// - every argument is checked before any arithmetic on it: a block whose
///   rank is not its dataset's is refused before the C function could read
///   corners past the end of the list.
///
/// Exceptions (all derived from kovix::exception, each also from one
/// standard exception, so `catch (const std::exception &)` catches them):
/// - kovix::error: a C function failed; function() names it, records()
///   holds its error records, what() says what happened with HDF5's
///   innermost cause.
/// - kovix::invalid_argument: an argument refused before any C call
///   (a std::invalid_argument).
/// - kovix::length_error: a result that cannot be held in memory, or a
///   caller's buffer too short (a std::length_error).
///
/// Besides them: std::bad_alloc when memory for a result could not be
/// allocated, std::out_of_range from bitfield_values::at() with no such
/// element.
///
/// Error records and standard error. During each C call this interface sets
/// the calling thread's kovix error handler (kovix_set_error_handler), which
/// receives the stack of a failure; the records are read from the stack with
/// H5Ewalk2. Nothing is printed by default (the exception carries the
/// records); set_error_printing(true) prints each stack with H5Eprint2 to
/// standard error as the C path does. The interface never reassigns `stderr`
/// and never touches file descriptor 2 otherwise.
///
/// Threads. Like the C functions of kovix.h, the C++ interface may be called
/// from any number of threads at once when the HDF5 library is built
/// thread-safe (H5is_library_threadsafe() says so; Debian's serial HDF5 is,
/// parallel builds are not); its error handler is per thread. Without a
/// thread-safe HDF5, call it and them from one thread at a time.
///
/// MPI programs (parallel HDF5, files opened with H5Pset_fapl_mpio): each
/// operation keeps the rules of the C function it calls (the one its
/// exceptions name), listed under @ref kovix_mpi "MPI programs" in kovix.h:
/// which functions any rank may call alone, which every rank calls together
/// with identical arguments, and which are refused on an MPI-IO file. A call
/// that the C function refuses throws kovix::error and creates nothing.
#ifndef KOVIX_HPP
#define KOVIX_HPP

#include <kovix/error.hpp>
#include <kovix/handle.hpp>
#include <kovix/values.hpp>
#include <kovix/regions.hpp>
#include <kovix/paths.hpp>
#include <kovix/bitfields.hpp>
#include <kovix/references_io.hpp>
#include <kovix/read_regions.hpp>
#include <kovix/reference.hpp>
#include <kovix/stored_references.hpp>
#include <kovix/reference_ops.hpp>

#endif  // KOVIX_HPP
