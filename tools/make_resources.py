#!/usr/bin/env python3
"""Builds the font data compiled into Gleaner from the verified data tables.

Outputs (all committed, so a build needs no data package):
  resources/15902_glyphlist.z            glyph-name list (zlib stream)
  engine/fonts/CorvidPDFLibraryFontTables.inc
                                         Latin, Expert and Symbol tables and the
                                         standard-font width tables (C++ data)

Usage: tools/make_resources.py [--data DIR] [--dingbats-afm FILE] [--check]
  --data DIR  folder holding glyphlist.txt, latin.tsv, ... (default:
              ../shared/data beside the repository)
  --dingbats-afm FILE
              the ZapfDingbats metrics file whose code order gives the font's
              built-in encoding (default: D050000L.afm as Debian's
              fonts-urw-base35 installs it; `apt-get download fonts-urw-base35`
              and `dpkg-deb -x` give it without installing)
  --check     compare instead of writing; exit 1 when a committed file differs

One function per output, so further generators (CMaps, CID tables) can live in
their own scripts beside this one without touching it.
"""

import argparse
import os
import sys
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_DATA = os.path.join(os.path.dirname(REPO), "shared", "data")
DEFAULT_DINGBATS_AFM = "/usr/share/fonts/type1/urw-base35/D050000L.afm"

GLYPHLIST_ID = 15902
GLYPHLIST_OUT = os.path.join("resources", "%d_glyphlist.z" % GLYPHLIST_ID)
TABLES_OUT = os.path.join("engine", "fonts", "CorvidPDFLibraryFontTables.inc")

LATIN_FONTS = [
    "Courier", "Courier-Bold", "Courier-BoldOblique", "Courier-Oblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-BoldOblique", "Helvetica-Oblique",
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic",
]


def read_tsv(path, columns):
    with open(path, encoding="ascii") as f:
        lines = f.read().splitlines()
    header = lines[0].split("\t")
    if header != columns:
        raise SystemExit("%s: unexpected columns %r" % (path, header))
    rows = [line.split("\t") for line in lines[1:] if line]
    for row in rows:
        if len(row) != len(columns):
            raise SystemExit("%s: bad row %r" % (path, row))
    return rows


# --- resource 15902: glyph list --------------------------------------------

def read_glyphlist(path):
    """(name, first value) pairs of the Adobe Glyph List, in file order."""
    entries = []
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            name, values = line.split(";")
            entries.append((name, int(values.split(" ")[0], 16)))
    return entries


def build_glyphlist(entries):
    """Header of 58 24-bit little-endian 1-based positions (one per first
    character 'A'..'z'), then records: length byte, name, 16-bit LE value."""
    entries = sorted(entries, key=lambda e: e[0].encode("ascii"))
    names = [e[0] for e in entries]
    if len(set(names)) != len(names):
        raise SystemExit("glyph list: duplicate names")
    header_size = 58 * 3
    records = bytearray()
    first_pos = {}
    for name, value in entries:
        raw = name.encode("ascii")
        if not 1 <= len(raw) <= 39 or value > 0xFFFF:
            raise SystemExit("glyph list: entry out of range: %s" % name)
        first_pos.setdefault(raw[0], header_size + len(records) + 1)
        records += bytes([len(raw)]) + raw + value.to_bytes(2, "little")
    header = bytearray()
    for ch in range(ord("A"), ord("z") + 1):
        if ch in first_pos:
            pos = first_pos[ch]
        elif ord("[") <= ch <= ord("`"):
            pos = first_pos[ord("a")]
        else:
            raise SystemExit("glyph list: no name starts with %r" % chr(ch))
        header += pos.to_bytes(3, "little")
    return bytes(header + records)


def make_glyphlist(data_dir, _dingbats_afm):
    entries = read_glyphlist(os.path.join(data_dir, "glyphlist.txt"))
    if len(entries) != 4281:
        raise SystemExit("glyph list: %d entries, expected 4281" % len(entries))
    return {GLYPHLIST_OUT: zlib.compress(build_glyphlist(entries), 9)}


# --- Latin / Expert / Symbol tables and widths (generated C++) --------------

def c_string(s):
    return '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')


def read_afm_codes(path):
    """(code, glyph name) of every encoded glyph of an AFM file."""
    if not os.path.exists(path):
        raise SystemExit("%s: not found (install fonts-urw-base35 or pass --dingbats-afm)" % path)
    pairs = []
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            if not line.startswith("C "):
                continue
            fields = [field.split() for field in line.split(";")]
            code = int(fields[0][1])
            name = next(f[1] for f in fields if f and f[0] == "N")
            if code >= 0:
                pairs.append((code, name))
    return pairs


def read_name_list(path):
    """name -> value of a `name;hex` list with `#` comments."""
    values = {}
    with open(path, encoding="ascii") as f:
        for line in f.read().splitlines():
            if line and not line.startswith("#"):
                name, value = line.split(";")
                values[name] = int(value, 16)
    return values


def make_font_tables(data_dir, dingbats_afm):
    latin = read_tsv(os.path.join(data_dir, "latin.tsv"), ["name", "STD", "MAC", "WIN", "PDF"])
    expert = read_tsv(os.path.join(data_dir, "expert.tsv"), ["name", "code"])
    symbol = read_tsv(os.path.join(data_dir, "symbol.tsv"), ["name", "code", "unicode", "width"])
    widths = read_tsv(os.path.join(data_dir, "core14-latin-widths.tsv"), ["name"] + LATIN_FONTS)
    zapf = read_tsv(os.path.join(data_dir, "zapfdingbats-widths.tsv"), ["code", "width"])
    if (len(latin), len(expert), len(symbol), len(widths)) != (229, 93, 189, 229):
        raise SystemExit("font tables: unexpected row counts")
    if [r[0] for r in widths] != [r[0] for r in latin]:
        raise SystemExit("core14-latin-widths.tsv: rows differ from latin.tsv")

    out = []
    out.append("// Generated by tools/make_resources.py from latin.tsv, expert.tsv,")
    out.append("// symbol.tsv, core14-latin-widths.tsv, zapfdingbats-widths.tsv,")
    out.append("// zapfdingbats.txt and the ZapfDingbats AFM; do not edit. Included once,")
    out.append("// by CorvidPDFLibraryFontConst.cpp.")
    out.append("// clang-format off")
    out.append("")
    out.append("// Latin character set: name and its StandardEncoding, MacRomanEncoding,")
    out.append("// WinAnsiEncoding and PDFDocEncoding codes (-1: not in that encoding).")
    out.append("const TPDFLatinRow kLatinTable[%d] = {" % len(latin))
    for name, std, mac, win, pdf in latin:
        out.append("    {%s, %s, %s, %s, %s}," % (c_string(name), std, mac, win, pdf))
    out.append("};")
    out.append("")
    out.append("// MacExpertEncoding rows.")
    out.append("const TPDFExpertRow kExpertTable[%d] = {" % len(expert))
    for name, code in expert:
        out.append("    {%s, %s}," % (c_string(name), code))
    out.append("};")
    out.append("")
    out.append("// Symbol font built-in encoding: name, code, Unicode value, width.")
    out.append("const TPDFSymbolRow kSymbolTable[%d] = {" % len(symbol))
    for name, code, uni, width in symbol:
        out.append("    {%s, %s, 0x%s, %s}," % (c_string(name), code, uni, width))
    out.append("};")
    out.append("")
    out.append("// Widths of the twelve Latin standard fonts, one row per font (Courier,")
    out.append("// Courier-Bold, Courier-BoldOblique, Courier-Oblique, Helvetica, ...,")
    out.append("// Times-BoldItalic), one column per row of kLatinTable.")
    out.append("const std::int32_t kLatinWidths[12][%d] = {" % len(latin))
    for col, font in enumerate(LATIN_FONTS, start=1):
        values = [row[col] for row in widths]
        out.append("    // %s" % font)
        out.append("    {")
        for i in range(0, len(values), 16):
            out.append("        " + ", ".join(values[i:i + 16]) + ",")
        out.append("    },")
    out.append("};")
    out.append("")
    by_code = {int(code): int(width) for code, width in zapf}
    values = [str(by_code.get(code, 0)) for code in range(32, 255)]
    out.append("// ZapfDingbats widths of codes 32..254; 0 where the font encodes no glyph.")
    out.append("const std::int32_t kZapfDingbatsWidths[223] = {")
    for i in range(0, len(values), 16):
        out.append("    " + ", ".join(values[i:i + 16]) + ",")
    out.append("};")
    out.append("")
    dingbats = read_name_list(os.path.join(data_dir, "zapfdingbats.txt"))
    glyphs = dict(read_glyphlist(os.path.join(data_dir, "glyphlist.txt")))
    afm = read_afm_codes(dingbats_afm)
    if len(dingbats) != 201 or len(afm) != 202 or [c for c, _ in afm] != sorted(by_code):
        raise SystemExit("ZapfDingbats: the AFM and the tables disagree")
    unicode_of = {}
    for code, name in afm:
        value = dingbats.get(name, glyphs.get(name))
        if value is None:
            raise SystemExit("ZapfDingbats: no Unicode value for %s" % name)
        unicode_of[code] = value
    values = ["0x%04X" % unicode_of.get(code, 0) for code in range(32, 255)]
    out.append("// ZapfDingbats built-in encoding: the Unicode value of the glyph of codes")
    out.append("// 32..254 (D050000L.afm's code order, zapfdingbats.txt's values); 0 where")
    out.append("// the font encodes no glyph.")
    out.append("const std::uint16_t kZapfDingbatsUnicode[223] = {")
    for i in range(0, len(values), 12):
        out.append("    " + ", ".join(values[i:i + 12]) + ",")
    out.append("};")
    out.append("")
    out.append("// ZapfDingbats glyph names and their Unicode values, in byte order of the")
    out.append("// names (zapfdingbats.txt).")
    names = sorted(dingbats, key=lambda n: n.encode("ascii"))
    out.append("const TPDFDingbatsName kDingbatsNames[%d] = {" % len(names))
    for name in names:
        out.append("    {%s, 0x%04X}," % (c_string(name), dingbats[name]))
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    return {TABLES_OUT: "\n".join(out).encode("ascii")}


GENERATORS = [make_glyphlist, make_font_tables]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--data", default=DEFAULT_DATA)
    parser.add_argument("--dingbats-afm", default=DEFAULT_DINGBATS_AFM)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    differ = []
    for generate in GENERATORS:
        for rel, content in generate(args.data, args.dingbats_afm).items():
            path = os.path.join(REPO, rel)
            if args.check:
                old = open(path, "rb").read() if os.path.exists(path) else None
                if rel.endswith(".z") and old is not None:
                    try:
                        same = zlib.decompress(old) == zlib.decompress(content)
                    except zlib.error:
                        same = False
                else:
                    same = old == content
                if not same:
                    differ.append(rel)
            else:
                with open(path, "wb") as f:
                    f.write(content)
                print("wrote", rel)
    if differ:
        print("differ from their sources:", ", ".join(differ))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
