#!/bin/bash
# run_with_slots.sh PDBUTIL PDB TEST_EXE: runs TEST_EXE under Wine with HOLLET_SLOTS_AT, where
# Hollet.pdb puts Hollet.dll's own import slots of CreateSemaphoreW and CloseHandle, as
# "SECTION:OFFSET SECTION:OFFSET" (sections counted from 1).
set -euo pipefail
pdbutil=$1 pdb=$2 test=$3
publics=$("$pdbutil" dump -publics "$pdb")
at() {
  local where
  where=$(grep -A1 "\`$1\`\$" <<<"$publics" | sed -n 's/.*addr = \([0-9]*\):\([0-9]*\).*/\1:\2/p')
  [ -n "$where" ] || { echo "no $1 in $pdb" >&2; exit 1; }
  echo "$where"
}
HOLLET_SLOTS_AT="$(at __imp__CreateSemaphoreW@16) $(at __imp__CloseHandle@4)" exec wine "$test"
