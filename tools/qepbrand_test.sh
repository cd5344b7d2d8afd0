#!/bin/sh
# Brands a copy of a program file (the tool itself), reads it back, and checks that a
# damaged copy is refused.
set -eu
tool="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'Anna@A1\r\nBernd@B2' > "$work/operators.txt"
# A 60-byte bitmap: file header, info header of a 1x1 24-bit picture.
printf 'BM<\000\000\000\000\000\000\0006\000\000\000(\000\000\000\001\000\000\000\001\000\000\000\001\000\030\000\000\000\000\000\020\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\377\377\377\000' > "$work/logo.bmp"

"$tool" write "$tool" -o "$work/branded" --server relay.example.net --alternative-server 192.0.2.10 \
  --http-port 8080 --fast-port 44300 --border-colour 0x663300 --link-caption "Hilfe Süd" \
  --link-target https://help.example.net/ --logo "$work/logo.bmp" --operators "$work/operators.txt"
cmp -n "$(stat -c %s "$tool")" "$tool" "$work/branded"

"$tool" read "$work/branded" --save-logo "$work/logo-back.bmp" > "$work/out.txt"
cat "$work/out.txt"
grep -qx 'primary server:     relay.example.net' "$work/out.txt"
grep -qx 'alternative server: 192.0.2.10' "$work/out.txt"
grep -qx 'HTTP port:          8080' "$work/out.txt"
grep -qx 'fast port:          44300' "$work/out.txt"
grep -qx 'border colour:      0x663300' "$work/out.txt"
grep -qx 'fill colour:        0xFFEACC' "$work/out.txt"
grep -qx 'link caption:       Hilfe Süd' "$work/out.txt"
grep -qx 'operator list:      Anna@A1\\r\\nBernd@B2' "$work/out.txt"
cmp "$work/logo.bmp" "$work/logo-back.bmp"

# The unbranded program has no block.
if "$tool" read "$tool" > /dev/null; then echo "unbranded file read as branded"; exit 1; fi

# One changed byte inside the block is refused with the checksum error.
size=$(stat -c %s "$work/branded")
cp "$work/branded" "$work/damaged"
printf 'X' | dd of="$work/damaged" bs=1 seek=$((size - 40)) conv=notrunc 2>/dev/null
if "$tool" read "$work/damaged" 2> "$work/err.txt"; then echo "damaged block accepted"; exit 1; fi
grep -q 'ZORB exe error' "$work/err.txt"
echo "qepbrand round trip ok"
