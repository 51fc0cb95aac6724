// SPDX-License-Identifier: BSD-3-Clause
// Work whose HDF5 calls the fault-injection build neither counts nor fails
// (see tests/support/fault_shim.h): the callbacks of kovix's file driver,
// which HDF5 makes from inside its own functions (what they call is part of
// that HDF5 call), and the scan over every file that the process holds
// open, whose calls depend on what else is open and whose failures tell
// nothing. In the normal library it is nothing.
#ifndef KOVIX_UNCOUNTED_HPP
#define KOVIX_UNCOUNTED_HPP

#ifdef KOVIX_FAULT_INJECTION
extern "C" void kovix_fault_uncounted(int entering);
#endif

namespace kovix {

struct Uncounted {
#ifdef KOVIX_FAULT_INJECTION
    Uncounted() noexcept { kovix_fault_uncounted(1); }
    ~Uncounted() { kovix_fault_uncounted(0); }
    Uncounted(const Uncounted &) = delete;
    Uncounted &operator=(const Uncounted &) = delete;
#endif
};

}  // namespace kovix

#endif
