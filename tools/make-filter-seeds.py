#!/usr/bin/env python3
"""Writes the seed corpora of the stream-filter fuzz targets under
fuzz/corpus/<target>/, from the same small inputs the unit tests use."""
import base64
import os
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def sample_text(size):
    out, x = b"", 12345
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += b"BT /F1 12 Tf %d 700 Td (word) Tj ET\n" % ((x >> 16) % 1000)
    return out[:size]


def sync_flushed(data):
    c = zlib.compressobj()
    return c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH)


def lzw_encode(data, early=True):
    """MSB-first LZW with the decoder's width switching (see FiltersTest)."""
    bits, acc, width = 0, 0, 9
    out = bytearray()

    def put(code):
        nonlocal acc, bits
        acc = (acc << width) | code
        bits += width
        while bits >= 8:
            out.append((acc >> (bits - 8)) & 0xFF)
            bits -= 8

    table, enc_next, dec_next, first = {}, 258, 258, True

    def emit(code):
        nonlocal width, dec_next, first
        put(code)
        if not first and dec_next < 4095:
            if dec_next == (1 << width) - 1 - (1 if early else 0) and width < 12:
                width += 1
            dec_next += 1
        first = False

    def code_of(w):
        return w[0] if len(w) == 1 else table[w]

    put(256)
    w = b""
    for c in data:
        wc = w + bytes([c])
        if not w or wc in table:
            w = wc
            continue
        emit(code_of(w))
        if enc_next <= 4094:
            table[wc] = enc_next
            enc_next += 1
        w = bytes([c])
    if w:
        emit(code_of(w))
    put(257)
    if bits:
        out.append((acc << (8 - bits)) & 0xFF)
    return bytes(out)


text = sample_text(3000)
z = zlib.compress(text)
write("flate", "text", z)
write("flate", "truncated", z[: len(z) // 2])
write("flate", "corrupt", sync_flushed(text) + b"\xff\xff")
write("flate", "cut_at_buffer", sync_flushed(sample_text(8192)))
write("flate", "bomb", zlib.compress(b"\0" * (1 << 20), 9))
write("flate", "bad_header", b"not zlib")

up_rows = bytes([2, 1, 2, 3, 4, 5, 2, 1, 1, 1, 1, 1])
for t in range(5):
    write("predictor", "png_type%d" % t,
          bytes([10 + t, 2, 3, 0, 2]) + bytes([t, 10, 20, 30, 40, t, 5, 250, 7, 9]))
write("predictor", "png_up5", bytes([12, 1, 3, 0, 5]) + up_rows)
write("predictor", "png_4bit_rgb", bytes([11, 3, 2, 0, 2, 1, 0x12, 0x34, 0x56]))
write("predictor", "tiff_rgb8", bytes([2, 3, 3, 0, 2, 1, 2, 3, 10, 20, 30]))
write("predictor", "tiff_gray1", bytes([2, 1, 0, 0, 8, 0xB0]))
write("predictor", "tiff_gray16", bytes([2, 1, 4, 0, 2, 1, 0, 0xFF, 0x10]))
write("predictor", "huge_columns", bytes([12, 0xFF, 4, 0xFF, 0, 0, 1, 2]))

write("lzw", "pdf_example", b"\x01" + bytes([0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01]))
write("lzw", "text_early", b"\x01" + lzw_encode(sample_text(3000), True))
write("lzw", "text_late", b"\x00" + lzw_encode(sample_text(3000), False))
write("lzw", "repeat", b"\x01" + lzw_encode(b"k" * 3000, True))
write("lzw", "png_rows", b"\x15" + lzw_encode(bytes([2, 1, 2, 2, 1, 1] * 20), True))

for name, data in [
    ("groups", b'87cURD]i,"Ebo7~>'),
    ("z", b'87cURzD]i,"~>'),
    ("lines", b'87c\r\nUR D]\ti,"E\nbo7~>'),
    ("no_end", b'87cURD]i,"Ebo7'),
    ("overflow", b"uuuuu87cUR~>"),
    ("tilde", b"87cUR~ >D]i"),
    ("long", base64.a85encode(sample_text(500), adobe=False) + b"~>"),
]:
    write("ascii85", name, data)

for name, data in [
    ("mixed", bytes([0, 97, 255, 98, 1, 99, 100, 128])),
    ("no_end", bytes([0, 97, 253, 122])),
    ("cut", bytes([5, 97, 98])),
    ("repeat", bytes([129, 0xFF] * 8)),
]:
    write("runlength", name, data)

hexed = z.hex().encode()
up_flate = zlib.compress(up_rows)
for name, dict_text, data in [
    ("flate", b"<< /Filter /FlateDecode >>", z),
    ("hex_flate", b"<< /Filter [/ASCIIHexDecode /FlateDecode] >>", hexed + b">"),
    ("a85_flate", b"<< /Filter [/A85 /Fl] >>", base64.a85encode(z, adobe=False) + b"~>"),
    ("parms", b"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 5 >> >>", up_flate),
    ("dp_array", b"<< /Filter [/AHx /Fl] /DP [null << /Predictor 12 /Columns 5 >>] >>",
     up_flate.hex().encode()),
    ("lzw", b"<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>",
     lzw_encode(sample_text(500), False)),
    ("runlength", b"<< /Filter [/DCTDecode /RL] >>", bytes([1, 111, 107, 254, 33, 128])),
    ("refs", b"<< /Filter 1 0 R /DecodeParms [2 0 R] >>", z),
]:
    write("filterchain", name, dict_text + b"\nstream\n" + data)
