#!/usr/bin/env python3
"""Writes samples/sample.pdf: a small three-page text document.

The file is written object by object; the cross-reference table is built
from the byte offsets as they are written, so it is always exact. Run from
the repository root (or give the output path as the only argument).
"""
import sys

PAGES = [
    ["Gleaner sample document", "Page one: the quick brown fox jumps over the lazy dog."],
    ["Second page", "Text extraction reads these lines from the content stream."],
    ["Third page", "The page count of this document is three."],
]


def content_stream(lines):
    ops = ["BT", "/F1 18 Tf", "72 720 Td", "(%s) Tj" % escape(lines[0]), "/F1 12 Tf"]
    for line in lines[1:]:
        ops += ["0 -28 Td", "(%s) Tj" % escape(line)]
    ops.append("ET")
    return "\n".join(ops).encode("latin-1")


def escape(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def build():
    n = len(PAGES)
    # Object numbers: 1 catalog, 2 page tree, 3 font, then a page and its
    # content stream per page.
    page_ids = [4 + 2 * i for i in range(n)]
    objects = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: ("<< /Type /Pages /Kids [%s] /Count %d >>"
            % (" ".join("%d 0 R" % p for p in page_ids), n)).encode(),
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    }
    for i, lines in enumerate(PAGES):
        page, content = page_ids[i], page_ids[i] + 1
        objects[page] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                         "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>"
                         % content).encode()
        data = content_stream(lines)
        objects[content] = b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n" % size
    out += b"0000000000 65535 f \n"
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    return bytes(out)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "samples/sample.pdf"
    with open(path, "wb") as f:
        f.write(build())


if __name__ == "__main__":
    main()
