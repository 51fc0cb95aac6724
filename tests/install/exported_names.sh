# SPDX-License-Identifier: BSD-3-Clause
# Shared by the export checks (sourced).

# The names that library $1 defines in the version node $2 of its export
# map (name@@NODE), sorted, after checking that the node is there and that
# every name comes in it or in one of the further nodes $3...
exported_names() {
    local lib=$1 node=$2 symbols stray allowed n
    shift
    symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort)
    stray=$symbols
    for n in "$@"; do
        stray=$(grep -vxF "$n" <<<"$stray" | grep -v "@@$n\$" || true)
    done
    [ -z "$stray" ] || { echo "$lib: names outside the version nodes $*:"; echo "$stray"; exit 1; }
    grep -qxF "$node" <<<"$symbols" || { echo "$lib: no version node $node"; exit 1; }
    # Sorted again without the suffix, which sorts before a longer name's
    # tail ("a@@N" after "a2@@N").
    grep "@@$node\$" <<<"$symbols" | sed "s/@@$node\$//" | LC_ALL=C sort
}

# Compares the list of names $3 with the expected list $2; $1 says what they
# are.
same_names() {
    local what=$1 expected=$2 actual=$3
    if [ "$actual" != "$expected" ]; then
        diff <(echo "$expected") <(echo "$actual") || true
        exit 1
    fi
    echo "$what: $(echo "$actual" | wc -l) names, as expected"
}
