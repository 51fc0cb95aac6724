# SPDX-License-Identifier: BSD-3-Clause
# Shared by the install checks (sourced; needs $work, $prefix and $libdir).

# The installed library $1 finds the libraries installed beside it, from
# whatever prefix: its RUNPATH is $ORIGIN.
check_runpath() {
    local runpath
    runpath=$(objdump -p "$1" | awk '/RUNPATH|RPATH/ {print $2}')
    # shellcheck disable=SC2016
    [ "$runpath" = '$ORIGIN' ] || { echo "$1: RUNPATH is '$runpath', not \$ORIGIN"; exit 1; }
}

# The files $2... are installed under $prefix, and the library $1 (under
# $prefix/$libdir) has a versioned SONAME and the RUNPATH $ORIGIN.
check_installed() {
    local lib=$1 f soname
    shift
    for f in "$@" "$libdir/$lib"; do
        [ -e "$prefix/$f" ] || { echo "missing from the install: $f"; exit 1; }
    done
    soname=$(objdump -p "$prefix/$libdir/$lib" | awk '/SONAME/ {print $2}')
    [[ $soname == $lib.* ]] || { echo "unexpected SONAME: $soname"; exit 1; }
    check_runpath "$prefix/$libdir/$lib"
}

# Runs the program $1 (arguments after it) in $work with no LD_LIBRARY_PATH,
# after checking that every kovix library it loads is the installed one.
run_from_prefix() {
    local program=$1
    shift
    local loaded
    loaded=$(env -u LD_LIBRARY_PATH ldd "$program" | awk '/libkovix/ {print $1, ($3 == "not" ? "" : $3)}')
    [ -n "$loaded" ] || { echo "$program loads no kovix library"; exit 1; }
    while read -r name path; do
        case $path in
            "$prefix/$libdir/"*) ;;
            *) echo "$program: $name is not loaded from the prefix: ${path:-not found}"; exit 1 ;;
        esac
    done <<<"$loaded"
    (cd "$work" && env -u LD_LIBRARY_PATH "$program" "$@")
}
