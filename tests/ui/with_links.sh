#!/usr/bin/env bash
# with_links.sh FOLDER COMMAND...: makes a fresh folder of this run's own in FOLDER, with symbolic
# links made on the Unix side (Wine follows them as Windows follows its links), runs COMMAND with
# that folder as its last argument, fails when COMMAND fails or when any link is no longer the
# same link afterwards, and removes the folder.
#   lists/wishlist.txt -> ../elsewhere/wishlist.txt   a link to a file in another folder
#   lists/chain.txt    -> wishlist.txt                a link to that link
#   lists/absolute.txt -> FOLDER/elsewhere/absolute.txt
#   lists/names.txt    -> ../elsewhere/names.txt      a link to a file with a second name
#   folder-link        -> real-folder                 a link to a folder (as a junction is)
# The files behind the links are made by COMMAND.
set -euo pipefail
mkdir -p "$1"
run=$(mktemp -d "$1/run.XXXXXX")
shift
trap 'rm -rf "$run"' EXIT
folder=$(cd "$run" && pwd)
mkdir "$folder/lists" "$folder/elsewhere" "$folder/real-folder"
links=(
  "lists/wishlist.txt" "../elsewhere/wishlist.txt"
  "lists/chain.txt" "wishlist.txt"
  "lists/absolute.txt" "$folder/elsewhere/absolute.txt"
  "lists/names.txt" "../elsewhere/names.txt"
  "folder-link" "real-folder"
)
for ((i = 0; i < ${#links[@]}; i += 2)); do ln -s "${links[i + 1]}" "$folder/${links[i]}"; done

"$@" "$run"

for ((i = 0; i < ${#links[@]}; i += 2)); do
  link=$folder/${links[i]}
  if [ ! -L "$link" ] || [ "$(readlink "$link")" != "${links[i + 1]}" ]; then
    echo "${links[i]} is no longer a link to ${links[i + 1]}"
    exit 1
  fi
done
echo "ok - every link is still the same link"
