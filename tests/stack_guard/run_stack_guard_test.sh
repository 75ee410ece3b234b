#!/bin/bash
# run_stack_guard_test.sh PDBUTIL PDB TEST_EXE: runs TEST_EXE under Wine with HOLLET_CANARY_AT, the
# section and offset where Hollet.pdb puts Hollet.dll's __stack_chk_guard.
set -euo pipefail
pdbutil=$1 pdb=$2 test=$3
at=$("$pdbutil" dump -publics "$pdb" | grep -A1 '`___stack_chk_guard`$' | sed -n 's/.*addr = \([0-9]*\):\([0-9]*\).*/\1:\2/p')
[ -n "$at" ] || { echo "no __stack_chk_guard in $pdb" >&2; exit 1; }
HOLLET_CANARY_AT=$at exec wine "$test"
