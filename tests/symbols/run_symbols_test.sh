#!/bin/bash
# run_symbols_test.sh SYMBOLS_ZIP SHIPPED_DLL SOURCE_DIR TEST_EXE: unpacks the symbols archive into a
# scratch folder of its own, puts a copy of the shipped Hollet.dll in another (with nothing beside
# it, so that only the symbol path can lead to symbols), and runs TEST_EXE under Wine on them.
set -euo pipefail
zip=$1 dll=$2 source=$3 test=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/hollet-symbols.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/symbols" "$work/nothing" "$work/image"
python3 -m zipfile -e "$zip" "$work/symbols"
cp "$dll" "$work/image/Hollet.dll"
windows() { local p=${1//\//\\}; echo "Z:$p"; }
HOLLET_SYMBOLS=$(windows "$work/symbols") HOLLET_NO_SYMBOLS=$(windows "$work/nothing") \
HOLLET_SHIPPED_DLL=$(windows "$work/image/Hollet.dll") HOLLET_SOURCE_DIR=$(windows "$source") \
  wine "$test"
