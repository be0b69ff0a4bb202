#!/usr/bin/env python3
"""Writes the hostile set under tests/data/hostile/: small PDF files that
each describe an enormous amount of work (pages, form runs, shows, decoded
bytes) in a few kilobytes.

    tools/make-hostile.py [DEST]           # the committed set (default tests/data/hostile)
    tools/make-hostile.py --large DEST     # also the 100 MB one-string files

The large files are not committed; the table test and the measuring script
use the compressed variants, which inflate to the same content.
"""
import os
import sys
import zlib

FONT = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
RESOURCES = b"<< /Font << /F1 3 0 R >> >>"


def stream(data, filters=()):
    """A stream object; `filters` are applied in order, the first listed
    being the outermost (decoded first)."""
    for _ in filters:
        data = zlib.compress(data, 9)
    head = b"<< /Length %d" % len(data)
    if filters:
        head += b" /Filter [%s]" % b" ".join(b"/" + f for f in filters)
    return head + b" >>\nstream\n" + data + b"\nendstream"


def flate(data, times=1):
    return stream(data, (b"FlateDecode",) * times)


def document(objects, root=1):
    """objects: {number: bytes}; 1 must be the catalog."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        if num in offsets:
            out += b"%010d 00000 n \n" % offsets[num]
        else:
            out += b"0000000000 65535 f \n"
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, root, xref)
    return bytes(out)


def base(pages_obj, extra):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: pages_obj, 3: FONT}
    objects.update(extra)
    return document(objects)


def page(content_num, parent=2, extra=b""):
    return (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s "
            b"/Contents %d 0 R%s >>" % (parent, RESOURCES, content_num, extra))


def text(s, x=72, y=700):
    return b"BT /F1 12 Tf %d %d Td (%s) Tj ET\n" % (x, y, s)


def reused_subtrees(levels=30):
    """Each level's /Kids lists the next level's node twice: 2^levels pages
    from levels + 1 objects."""
    objects = {}
    first = 10
    for k in range(levels):
        num = first + k
        kid = num + 1
        count = 2 ** (levels - k)
        parent = b" /Parent %d 0 R" % (num - 1) if k else b""
        objects[num] = b"<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count %d%s >>" % (
            kid, kid, count, parent)
    leaf = first + levels
    objects[leaf] = page(4, parent=leaf - 1)
    objects[4] = flate(text(b"Reused"))
    pages = b"<< /Type /Pages /Kids [%d 0 R] /Count %d >>" % (first, 2 ** levels)
    return base(pages, objects)


def reused_branches(levels=24):
    """Each level has two nodes that both list the same node of the next
    level: no /Kids array names one node twice, yet the pages double at
    every level."""
    objects = {}
    first = 10
    # Level k: the shared node 10 + 3k, its two parents 11 + 3k and 12 + 3k.
    for k in range(levels):
        shared, left, right = first + 3 * k, first + 3 * k + 1, first + 3 * k + 2
        nxt = first + 3 * (k + 1)
        count = 2 ** (levels - k)
        objects[shared] = b"<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count %d >>" % (left, right, count)
        for node in (left, right):
            objects[node] = b"<< /Type /Pages /Parent %d 0 R /Kids [%d 0 R] /Count %d >>" % (
                shared, nxt, count // 2)
    leaf = first + 3 * levels
    objects[leaf] = page(4, parent=leaf - 1)
    objects[4] = flate(text(b"Branch"))
    pages = b"<< /Type /Pages /Kids [%d 0 R] /Count %d >>" % (first, 2 ** levels)
    return base(pages, objects)


def same_page(times=10000):
    pages = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join([b"5 0 R"] * times), times)
    return base(pages, {4: flate(text(b"Again")), 5: page(4)})


def fanned_forms(levels=30):
    """Form k draws form k + 1 twice: 2^levels form runs from one page."""
    objects = {4: flate(b"/X0 Do\n" + text(b"Fan"))}
    first = 20
    for k in range(levels):
        num = first + k
        body = b"/X0 Do /X0 Do\n" if k + 1 < levels else text(b"leaf")
        nxt = b"/XObject << /X0 %d 0 R >> " % (num + 1) if k + 1 < levels else b""
        data = body
        objects[num] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 3 0 R >> %s>> /Length %d >>\nstream\n"
                        % (nxt, len(data)) + data + b"\nendstream")
    objects[5] = page(4, extra=b"")
    # The page's own resources name the first form.
    objects[5] = objects[5].replace(RESOURCES, b"<< /Font << /F1 3 0 R >> /XObject << /X0 %d 0 R >> >>" % first)
    return base(b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>", objects)


def fanned_annotations(count=2000, levels=20):
    """One page listing the same annotation many times, its appearance a
    form that fans out like fanned_forms."""
    objects = {4: flate(text(b"Annotated"))}
    first = 20
    for k in range(levels):
        num = first + k
        body = b"/X0 Do /X0 Do\n" if k + 1 < levels else text(b"leaf")
        nxt = b"/XObject << /X0 %d 0 R >> " % (num + 1) if k + 1 < levels else b""
        objects[num] = (b"<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                        b"/Resources << /Font << /F1 3 0 R >> %s>> /Length %d >>\nstream\n"
                        % (nxt, len(body)) + body + b"\nendstream")
    objects[6] = b"<< /Type /Annot /Subtype /FreeText /Rect [0 0 100 100] /AP << /N %d 0 R >> >>" % first
    annots = b" /Annots [%s]" % b" ".join([b"6 0 R"] * count)
    objects[5] = page(4, extra=annots)
    return base(b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>", objects)


def shows_at_one_place(count=1000000):
    body = b"BT /F1 12 Tf\n" + b"1 0 0 1 72 700 Tm (A) Tj\n" * count + b"ET\n"
    return base(b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>", {4: flate(body, 2), 5: page(4)})


def long_string(size=100 * 1000 * 1000, hexed=False, compressed=True):
    if hexed:
        shown = b"<" + b"41" * (size // 2) + b">"
    else:
        shown = b"(" + b"A" * size + b")"
    body = b"BT /F1 12 Tf 72 700 Td " + shown + b" Tj ET\n"
    content = flate(body, 2) if compressed else stream(body)
    return base(b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>", {4: content, 5: page(4)})


def zero_pages(count=20, size=256 * 1024 * 1024 - 1024):
    """Every page's content inflates to just under the limit of one stream."""
    # Each page has its own stream object, the same bytes twice deflated.
    data = zlib.compress(zlib.compress(b"\0" * size, 9), 9)
    objects = {}
    kids = []
    for i in range(count):
        content, pg = 100 + 2 * i, 101 + 2 * i
        objects[content] = (b"<< /Length %d /Filter [/FlateDecode /FlateDecode] >>\nstream\n"
                            % len(data) + data + b"\nendstream")
        objects[pg] = page(content)
        kids.append(b"%d 0 R" % pg)
    objects[4] = flate(text(b"Zeros"))
    # The first page also shows text, so the set has a page with text.
    objects[101] = objects[101].replace(b"/Contents 100 0 R", b"/Contents [4 0 R 100 0 R]")
    pages = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), count)
    return base(pages, objects)


def many_operators(count=60000000):
    """Text, then more operators than a page may cost."""
    body = text(b"Busy") + b"q Q\n" * (count // 2)
    return base(b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>", {4: flate(body, 2), 5: page(4)})


COMMITTED = {
    "reused-subtrees.pdf": reused_subtrees,
    "reused-branches.pdf": reused_branches,
    "same-page-10000.pdf": same_page,
    "fanned-forms.pdf": fanned_forms,
    "fanned-annotations.pdf": fanned_annotations,
    "shows-at-one-place.pdf": shows_at_one_place,
    "long-string.pdf": long_string,
    "long-hex-string.pdf": lambda: long_string(hexed=True),
    "zero-pages.pdf": zero_pages,
    "many-operators.pdf": many_operators,
}

LARGE = {
    "long-string-plain.pdf": lambda: long_string(compressed=False),
    "long-hex-string-plain.pdf": lambda: long_string(hexed=True, compressed=False),
}


def main():
    args = sys.argv[1:]
    large = "--large" in args
    args = [a for a in args if a != "--large"]
    here = os.path.dirname(os.path.abspath(__file__))
    dest = args[0] if args else os.path.join(here, "..", "tests", "data", "hostile")
    os.makedirs(dest, exist_ok=True)
    todo = dict(COMMITTED)
    if large:
        todo.update(LARGE)
    for name, make in todo.items():
        with open(os.path.join(dest, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
