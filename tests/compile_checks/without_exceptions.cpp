// SPDX-License-Identifier: BSD-3-Clause
// Built with -fno-exceptions, the header stops at once with an #error that
// says why (the control is built with exceptions).
#include <kovix.hpp>

int main() { return 0; }
