# SPDX-License-Identifier: BSD-3-Clause
# Sourced by the set-up scripts: makes sure the Debian packages that a task
# needs are installed. As root it installs what is missing; as anyone else
# it names the packages and stops. Also the rule for the steps that need
# Debian roots (tools/debian-root).

# The run time of clang's sanitizers and libFuzzer, for the clang that apt
# installs: Debian 12 and later have a package that follows the default
# clang; elsewhere, the one of the clang version that the clang package
# depends on.
kovix_clang_runtime() {
    local version
    if ! command -v apt-cache >/dev/null 2>&1 || apt-cache show libclang-rt-dev >/dev/null 2>&1; then
        echo libclang-rt-dev
        return
    fi
    version=$(apt-cache depends clang 2>/dev/null | sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n 1)
    echo "libclang-rt-${version:-dev}-dev" | sed 's/-dev-dev$/-dev/'
}

kovix_packages_base="g++ make cmake pkg-config libhdf5-dev hdf5-tools gfortran"
# abigail-tools: abidw and abidiff, for the ABI check; python3-h5py: h5py
# reading the references that kovix writes (tests/h5py.cmake).
kovix_packages_suite="$kovix_packages_base googletest libgtest-dev python3 abigail-tools python3-h5py"
# Building and testing the Debian packages (tools/test-packages).
kovix_packages_packaging="$kovix_packages_base doxygen python3 build-essential dpkg-dev debhelper fakeroot lintian debootstrap git"
kovix_packages_test="$kovix_packages_suite clang $(kovix_clang_runtime) valgrind doxygen"
# What the consumers of the installed packages are built with, in the
# package root of tools/test-packages (which must hold nothing of kovix or
# HDF5); the Debian 12 MPI root starts as a copy of that root.
kovix_packages_consumers="g++ gfortran cmake make pkgconf man-db"

kovix_require_packages() {
    local wanted="$1" missing="" pkg
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "kovix: not a Debian system; make sure these are installed: $wanted" >&2
        return 0
    fi
    for pkg in $wanted; do
        if [ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]; then
            missing="$missing $pkg"
        fi
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "kovix: missing packages:$missing" >&2
        echo "kovix: install them with: sudo apt-get install$missing" >&2
        exit 1
    fi
    echo "kovix: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    # One apt at a time, even when several set-up commands run at once.
    # shellcheck disable=SC2086
    flock /run/kovix-apt.lock sh -c "apt-get update -qq && apt-get install -y -qq --no-install-recommends $missing"
}

# For the steps that need Debian roots: returns when roots can be made and
# entered here; otherwise says why and what to do, and ends the step: skipped
# for a user, failed under CI.
kovix_roots_or_skip() {
    local step=$1 why
    why=$(tools/debian-root check) && return 0
    echo "== $step: skipped: $why" >&2
    if [ -n "${CI:-}" ]; then
        echo "!! $step: under CI a skipped step fails" >&2
        exit 1
    fi
    exit 0
}
