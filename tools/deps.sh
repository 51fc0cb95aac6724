# Sourced by the set-up scripts: makes sure the Debian packages that a task
# needs are installed. As root it installs what is missing; as anyone else
# it names the packages and stops.

kovix_packages_base="g++ make cmake pkg-config libhdf5-dev hdf5-tools gfortran"
kovix_packages_test="$kovix_packages_base googletest libgtest-dev clang libclang-rt-14-dev valgrind python3 doxygen"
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
