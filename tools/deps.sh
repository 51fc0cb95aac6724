# Sourced by the set-up scripts: makes sure the Debian packages that a task
# needs are installed. As root it installs what is missing; as anyone else
# it names the packages and stops.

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
# abigail-tools: abidw and abidiff, for the ABI check.
kovix_packages_suite="$kovix_packages_base googletest libgtest-dev python3 abigail-tools"
kovix_packages_test="$kovix_packages_suite clang $(kovix_clang_runtime) valgrind doxygen"
# Building and testing the Debian packages (tools/test-packages).
kovix_packages_packaging="$kovix_packages_base doxygen python3 build-essential dpkg-dev debhelper fakeroot lintian debootstrap"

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
    apt-get update -qq
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
}
