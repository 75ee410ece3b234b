#!/bin/bash
# Makes the files the script suite reads, and expected.lua with each file's size and the CID that
# sha1sum gives over the bytes the sampling rule picks. Large files are sparse.
set -euo pipefail
dir=$1
rm -rf "$dir"
mkdir -p "$dir/a folder"

sample_size=20480
limit=61440

# Writes `count` pseudo-random bytes at `offset` of `file` without truncating it.
scatter() { head -c "$3" /dev/urandom | dd of="$1" bs=64K seek="$2" oflag=seek_bytes conv=notrunc status=none; }

cid_of() {
    local file=$1 size
    size=$(stat -c %s "$file")
    if (( size < limit )); then
        sha1sum < "$file"
    else
        for offset in 0 $(( size / 3 )) $(( size - sample_size )); do
            dd if="$file" bs=64K skip="$offset" count=$sample_size iflag=skip_bytes,count_bytes status=none
        done | sha1sum
    fi | cut -c1-40 | tr a-f A-F
}

make_random() { head -c "$2" /dev/urandom > "$dir/$1"; }
make_sparse() {  # name size: marked bytes at and around each sample and between them
    local file="$dir/$1" size=$2
    truncate -s "$size" "$file"
    for offset in 0 $(( size / 3 )) $(( size - sample_size )); do scatter "$file" "$offset" $sample_size; done
    scatter "$file" $(( size / 3 - 1 )) 1
    scatter "$file" $(( size / 3 + sample_size )) 1
    scatter "$file" $(( size - sample_size - 1 )) 1
}

make_random one.bin 1
make_random whole.bin 61439
make_random exact.bin 61440
make_random sampled.bin 61441
make_sparse gibibyte.bin 1073741824
make_sparse huge.bin $(( (5 << 30) + 77777 ))
make_random 文件名.bin 4096
make_random "a folder/name with space.bin" 70000
: > "$dir/empty.bin"

# The byte at 40,960 of a 61,441-byte file lies outside its samples; one more byte moves them.
cp "$dir/sampled.bin" "$dir/sampled_outside.bin"
printf '\x5a' | dd of="$dir/sampled_outside.bin" bs=1 seek=40960 conv=notrunc status=none
cmp -s "$dir/sampled.bin" "$dir/sampled_outside.bin" && printf '\xa5' | dd of="$dir/sampled_outside.bin" bs=1 seek=40960 conv=notrunc status=none
cp "$dir/sampled.bin" "$dir/sampled_longer.bin"
head -c 1 /dev/urandom >> "$dir/sampled_longer.bin"

windows_dir="Z:${dir//\//\\}"
{
    printf 'return {\n  dir = [[%s]],\n  files = {\n' "$windows_dir"
    for name in one.bin whole.bin exact.bin sampled.bin gibibyte.bin huge.bin 文件名.bin \
                "a folder/name with space.bin" sampled_outside.bin sampled_longer.bin; do
        file="$dir/$name"
        printf '    {name = [[%s]], size = %s, cid = "%s", whole = "%s"},\n' "${name//\//\\}" \
            "$(stat -c %s "$file")" "$(cid_of "$file")" \
            "$( (( $(stat -c %s "$file") < 1 << 20 )) && sha1sum < "$file" | cut -c1-40 | tr a-f A-F)"
    done
    printf '  },\n}\n'
} > "$dir/expected.lua"
