#!/usr/bin/env bash
# check_format.sh ROOT [FILE...]: fails, naming each one, when a C or C++ file of the tree (or each
# FILE given) differs from the layout of ROOT/.clang-format.
set -euo pipefail
root=$(cd "$1" && pwd)
shift
cd "$root"
if [ $# -eq 0 ]; then
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
  else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print)
  fi
else
  files=("$@")
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format-14 --style="file:$root/.clang-format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not in the layout of .clang-format: $f (clang-format-14 -i $f)"
    bad=1
  fi
done
exit $bad
