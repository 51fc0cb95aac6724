#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# Compares the ABI of a shared library with its baseline in abi/: a removed
# or changed function, variable or type fails; added ones pass and are
# reported. With --update the baseline is written from the library instead
# (after an addition, reviewed; never to make a change pass).
# Usage: abi_check.sh [--update] LIBRARY BASELINE SOURCE_DIR
set -euo pipefail
update=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
lib=$1 baseline=$2 source=$3
command -v abidw >/dev/null && command -v abidiff >/dev/null ||
    { echo "abidw and abidiff (Debian package abigail-tools) are needed"; exit 1; }

# The library's ABI as text, without the build machine's paths, so that a
# baseline made in one tree compares with a build in another.
describe() {
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs "$1" | sed "s|path='$source/|path='|"
}
if [ $update = 1 ]; then
    describe "$lib" >"$baseline"
    echo "wrote $baseline"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
describe "$lib" >"$work/current.abi"
# abidiff's status is a bit set: 4, an ABI change; 8, an incompatible one.
# An addition alone is a change that disappears without the added names.
status=0
abidiff "$baseline" "$work/current.abi" >"$work/report" || status=$?
if [ $status = 0 ]; then
    echo "$(basename "$lib"): the ABI of $(basename "$baseline")"
    exit 0
fi
cat "$work/report"
if [ $((status & ~4)) = 0 ] &&
   abidiff --no-added-syms "$baseline" "$work/current.abi" >/dev/null; then
    echo "$(basename "$lib"): additions only; they enter the baseline with: $0 --update $lib $baseline $source"
    exit 0
fi
echo "$(basename "$lib"): the ABI of $(basename "$baseline") changed (abidiff status $status)"
exit 1
