#!/bin/sh
# Builds the encrypted test files of tests/data/encryption/ with qpdf from a
# small plain PDF written here (one page showing "Hello encrypted world", an
# Info title and an XML metadata stream). Re-run after changing the recipe
# and commit the results; the tests only read the committed files.
#
#   tools/make-encrypted-fixtures.sh [output-dir]
set -eu
out=${1:-"$(dirname "$0")/../tests/data/encryption"}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The plain file, with exact cross-reference offsets.
python3 - "$tmp/plain.pdf" <<'PY'
import sys
content = b"BT /F1 24 Tf 72 720 Td (Hello encrypted world) Tj ET\n"
meta = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>'
        b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><dc:title>Plain metadata</dc:title>'
        b'</x:xmpmeta><?xpacket end="w"?>')
objs = [
    b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
    b"/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(meta) + meta
    + b"\nendstream",
    b"<< /Title (Secret title) /Producer (fixture) >>",
]
pdf = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
offsets = []
for i, body in enumerate(objs, 1):
    offsets.append(len(pdf))
    pdf += b"%d 0 obj\n" % i + body + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    pdf += b"%010d 00000 n \n" % off
pdf += (b"trailer\n<< /Size %d /Root 1 0 R /Info 7 0 R "
        b"/ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>] >>\n"
        % (len(objs) + 1))
pdf += b"startxref\n%d\n%%%%EOF\n" % xref
open(sys.argv[1], "wb").write(pdf)
PY

q() { qpdf --static-id --allow-weak-crypto "$@"; }
cp "$tmp/plain.pdf" "$out/plain.pdf"
# Not encrypted: the page tree and the page in a compressed object stream.
qpdf --static-id --object-streams=generate "$tmp/plain.pdf" "$out/plain-objstm.pdf"
# name              user   owner   bits options
q --encrypt "" owner 40 -- "$tmp/plain.pdf" "$out/rc4-40.pdf"
q --encrypt "" owner 128 --use-aes=n -- "$tmp/plain.pdf" "$out/rc4-128.pdf"
q --encrypt "" owner 128 --use-aes=n --force-V4 -- "$tmp/plain.pdf" "$out/rc4-128-v4.pdf"
q --encrypt "" owner 128 --use-aes=y -- "$tmp/plain.pdf" "$out/aes-128.pdf"
q --encrypt "" owner 128 --use-aes=y --cleartext-metadata -- "$tmp/plain.pdf" \
  "$out/aes-128-cleartext-metadata.pdf"
q --encrypt "" owner 128 --use-aes=y -- --object-streams=generate "$tmp/plain.pdf" \
  "$out/aes-128-objstm.pdf"
q --encrypt "" owner 256 --force-R5 -- "$tmp/plain.pdf" "$out/aes-256-r5.pdf"
q --encrypt "" owner 256 -- "$tmp/plain.pdf" "$out/aes-256-r6.pdf"
q --encrypt "" "" 256 -- "$tmp/plain.pdf" "$out/aes-256-r6-both-empty.pdf"
q --encrypt user owner 128 --use-aes=y -- "$tmp/plain.pdf" "$out/aes-128-user-password.pdf"
q --encrypt user owner 40 -- "$tmp/plain.pdf" "$out/rc4-40-user-password.pdf"
q --encrypt user owner 256 -- "$tmp/plain.pdf" "$out/aes-256-r6-user-password.pdf"

# AES-256 keys do not depend on the ID, so the ID can go: the file without
# an ID still opens, and loading decrypts it whole.
python3 - "$out/aes-256-r6.pdf" "$out/aes-256-r6-no-id.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
start = data.rindex(b"trailer")
new, n = re.subn(rb"/ID \[<[0-9a-f]+><[0-9a-f]+>\]", b"", data[start:])
assert n == 1, "no ID in the trailer"
open(sys.argv[2], "wb").write(data[:start] + new)
PY
