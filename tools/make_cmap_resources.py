#!/usr/bin/env python3
"""Builds the CMap and CID-collection resources under resources/.

Outputs (each zlib-compressed with a zlib header):
  11001..11165  the predefined CMaps, byte for byte as Adobe publishes them,
                numbered by their position in PREDEFINED_CMAPS (case-insensitive
                ASCII order, the order the engine's name table uses);
  11932, 11936, 11949, 11950
                CID-to-Unicode collection tables: one 16-bit little-endian
                value per CID (0 = none, CID 0 = U+FFFD);
  11900         the HeiseiKakuGo-W5 width table: records of 513 bytes, a high
                byte then 256 big-endian 16-bit widths for the low bytes.

Sources: Debian's poppler-data (/usr/share/poppler/cMap) for the CMaps and the
Adobe-<collection>-UCS2 mappings, and ../shared/data for the rows of the
earlier Adobe UCS2 release (cid-unicode-overrides.tsv) and the width table
(heisei-kakugo-w5-widths.tsv).

  tools/make_cmap_resources.py            write the resources
  tools/make_cmap_resources.py --check    compare the committed resources with
                                          the sources (exit 1 on a difference,
                                          77 when the sources are missing)
"""

import argparse
import os
import re
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RESOURCES = os.path.join(ROOT, "resources")
POPPLER_CMAPS = "/usr/share/poppler/cMap"
SHARED_DATA = os.path.normpath(os.path.join(ROOT, "..", "shared", "data"))

PREDEFINED_CMAPS = """
78-EUC-H 78-EUC-V 78-H 78-RKSJ-H 78-RKSJ-V 78-V 78ms-RKSJ-H 78ms-RKSJ-V
83pv-RKSJ-H 90ms-RKSJ-H 90ms-RKSJ-V 90msp-RKSJ-H 90msp-RKSJ-V 90pv-RKSJ-H
90pv-RKSJ-V Add-H Add-RKSJ-H Add-RKSJ-V Add-V Adobe-CNS1-0 Adobe-CNS1-1
Adobe-CNS1-2 Adobe-CNS1-3 Adobe-CNS1-4 Adobe-CNS1-5 Adobe-CNS1-6 Adobe-GB1-0
Adobe-GB1-1 Adobe-GB1-2 Adobe-GB1-3 Adobe-GB1-4 Adobe-GB1-5 Adobe-Japan1-0
Adobe-Japan1-1 Adobe-Japan1-2 Adobe-Japan1-3 Adobe-Japan1-4 Adobe-Japan1-5
Adobe-Japan1-6 Adobe-Korea1-0 Adobe-Korea1-1 Adobe-Korea1-2 B5-H B5-V B5pc-H
B5pc-V CNS-EUC-H CNS-EUC-V CNS1-H CNS1-V CNS2-H CNS2-V ETen-B5-H ETen-B5-V
ETenms-B5-H ETenms-B5-V ETHK-B5-H ETHK-B5-V EUC-H EUC-V Ext-H Ext-RKSJ-H
Ext-RKSJ-V Ext-V GB-EUC-H GB-EUC-V GB-H GB-V GBK-EUC-H GBK-EUC-V GBK2K-H
GBK2K-V GBKp-EUC-H GBKp-EUC-V GBpc-EUC-H GBpc-EUC-V GBT-EUC-H GBT-EUC-V GBT-H
GBT-V GBTpc-EUC-H GBTpc-EUC-V H Hankaku Hiragana HKdla-B5-H HKdla-B5-V
HKdlb-B5-H HKdlb-B5-V HKgccs-B5-H HKgccs-B5-V HKm314-B5-H HKm314-B5-V
HKm471-B5-H HKm471-B5-V HKscs-B5-H HKscs-B5-V Identity-H Identity-V Katakana
KSC-EUC-H KSC-EUC-V KSC-H KSC-Johab-H KSC-Johab-V KSC-V KSCms-UHC-H
KSCms-UHC-HW-H KSCms-UHC-HW-V KSCms-UHC-V KSCpc-EUC-H KSCpc-EUC-V NWP-H NWP-V
RKSJ-H RKSJ-V Roman UniCNS-UCS2-H UniCNS-UCS2-V UniCNS-UTF16-H UniCNS-UTF16-V
UniCNS-UTF32-H UniCNS-UTF32-V UniCNS-UTF8-H UniCNS-UTF8-V UniGB-UCS2-H
UniGB-UCS2-V UniGB-UTF16-H UniGB-UTF16-V UniGB-UTF32-H UniGB-UTF8-H
UniGB-UTF8-V UniJIS-UCS2-H UniJIS-UCS2-HW-H UniJIS-UCS2-HW-V UniJIS-UCS2-V
UniJIS-UTF16-H UniJIS-UTF16-V UniJIS-UTF32-H UniJIS-UTF32-V UniJIS-UTF8-H
UniJIS-UTF8-V UniJIS2004-UTF16-H UniJIS2004-UTF16-V UniJIS2004-UTF32-H
UniJIS2004-UTF32-V UniJIS2004-UTF8-H UniJIS2004-UTF8-V UniJISPro-UCS2-HW-V
UniJISPro-UCS2-V UniJISPro-UTF8-V UniJISX0213-UTF32-H UniJISX0213-UTF32-V
UniJISX02132004-UTF32-H UniJISX02132004-UTF32-V UniKS-UCS2-H UniKS-UCS2-V
UniKS-UTF16-H UniKS-UTF16-V UniKS-UTF32-H UniKS-UTF32-V UniKS-UTF8-H
UniKS-UTF8-V V WP-Symbol
""".split()

FIRST_CMAP_ID = 11001
CMAP_FOLDERS = ["", "Adobe-Japan1", "Adobe-CNS1", "Adobe-GB1", "Adobe-Korea1"]

# (resource id, collection, number of CIDs the table holds)
COLLECTIONS = [
    (11932, "Adobe-Japan1", 23058),
    (11936, "Adobe-GB1", 65534),
    (11949, "Adobe-Korea1", 18352),
    (11950, "Adobe-CNS1", 19088),
]

HEISEI_ID = 11900
HEISEI_NAME = "HeiseiKakuGo-W5-widths"
# High bytes of the width records, in stored order.
HEISEI_RECORD_ORDER = [0x00, 0x20, 0x03, 0x01, 0xFB, 0xFF]


def find_cmap_file(name):
    for folder in CMAP_FOLDERS:
        path = os.path.join(POPPLER_CMAPS, folder, name)
        if os.path.isfile(path):
            return path
    raise SystemExit("CMap %s not found under %s" % (name, POPPLER_CMAPS))


def cmap_resource_name(index, name):
    return "%d_%s.z" % (FIRST_CMAP_ID + index, name)


def cmap_payloads():
    assert len(PREDEFINED_CMAPS) == 165
    assert len(set(PREDEFINED_CMAPS)) == 165
    # The engine looks names up in this order; keep it the documented one.
    assert PREDEFINED_CMAPS == sorted(PREDEFINED_CMAPS, key=lambda s: s.lower())
    out = []
    for index, name in enumerate(PREDEFINED_CMAPS):
        with open(find_cmap_file(name), "rb") as f:
            data = f.read()
        m = re.search(rb"/CMapName\s*/(\S+)\s+def", data)
        if not m or m.group(1).decode("latin-1") != name:
            raise SystemExit("CMap file for %s names another CMap" % name)
        out.append((cmap_resource_name(index, name), data))
    return out


def units_of(hexstr):
    """UTF-16 units of a hex destination (4 digits per unit)."""
    return [int(hexstr[i:i + 4], 16) for i in range(0, len(hexstr), 4)]


def read_ucs2_cmap(collection):
    """CID -> list of UTF-16 units, from the Adobe-<coll>-UCS2 CMap."""
    path = os.path.join(POPPLER_CMAPS, collection, collection + "-UCS2")
    with open(path, "r", encoding="latin-1") as f:
        text = f.read()
    text = text[text.index("begincmap"):]
    mapping = {}
    for sec in re.finditer(r"beginbfchar(.*?)endbfchar", text, re.S):
        for cid, dst in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>",
                                   sec.group(1)):
            mapping[int(cid, 16)] = units_of(dst)
    for sec in re.finditer(r"beginbfrange(.*?)endbfrange", text, re.S):
        body = sec.group(1)
        if "[" in body:
            raise SystemExit("unexpected bfrange array in %s" % path)
        for lo, hi, dst in re.findall(
                r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>",
                body):
            base = units_of(dst)
            for k in range(int(hi, 16) - int(lo, 16) + 1):
                units = list(base)
                units[-1] += k  # a range steps the last unit
                mapping[int(lo, 16) + k] = units
    return mapping


def read_overrides():
    """(collection, cid) -> (earlier units, poppler-data units)."""
    path = os.path.join(SHARED_DATA, "cid-unicode-overrides.tsv")
    rows = {}
    with open(path, "r", encoding="ascii") as f:
        header = f.readline().rstrip("\n").split("\t")
        assert header == ["collection", "cid", "earlier", "poppler_data"]
        for line in f:
            coll, cid, earlier, current = line.rstrip("\n").split("\t")
            rows[(coll, int(cid))] = (units_of(earlier), units_of(current))
    return rows


def first_unit(units):
    """One 16-bit value for a CID's mapping.

    A base character followed by a variation selector or further characters
    keeps its first unit; a surrogate pair cannot be shown by one unit and
    reads as 'no mapping' (0) rather than a lone surrogate.
    """
    if not units:
        return 0
    u = units[0]
    if 0xD800 <= u <= 0xDFFF:
        return 0
    return u


def collection_payloads():
    overrides = read_overrides()
    out = []
    for rid, coll, count in COLLECTIONS:
        mapping = read_ucs2_cmap(coll)
        values = []
        for cid in range(count):
            units = mapping.get(cid, [])
            row = overrides.get((coll, cid))
            if row is not None:
                earlier, current = row
                if current != units:
                    raise SystemExit("%s CID %d: poppler-data changed (%s)" %
                                     (coll, cid, units))
                units = earlier
            values.append(first_unit(units))
        values[0] = 0xFFFD
        data = b"".join(v.to_bytes(2, "little") for v in values)
        out.append(("%d_%s-UCS2.z" % (rid, coll), data))
    return out


def heisei_payload():
    path = os.path.join(SHARED_DATA, "heisei-kakugo-w5-widths.tsv")
    records = {h: [0] * 256 for h in HEISEI_RECORD_ORDER}
    with open(path, "r", encoding="ascii") as f:
        header = f.readline().rstrip("\n").split("\t")
        assert header == ["code", "width", "basis"]
        for line in f:
            code, width, _basis = line.rstrip("\n").split("\t")
            c = int(code, 16)
            records[c >> 8][c & 0xFF] = int(width)
    data = bytearray()
    for h in HEISEI_RECORD_ORDER:
        data.append(h)
        for w in records[h]:
            data += w.to_bytes(2, "big")
    return [("%d_%s.z" % (HEISEI_ID, HEISEI_NAME), bytes(data))]


def all_payloads():
    return cmap_payloads() + collection_payloads() + heisei_payload()


def sources_present():
    return os.path.isdir(POPPLER_CMAPS) and os.path.isfile(
        os.path.join(SHARED_DATA, "cid-unicode-overrides.tsv"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--check", action="store_true",
                    help="compare the committed resources with the sources")
    args = ap.parse_args()
    if not sources_present():
        print("sources missing (poppler-data or ../shared/data)")
        return 77 if args.check else 1
    payloads = all_payloads()
    if args.check:
        bad = 0
        for name, data in payloads:
            path = os.path.join(RESOURCES, name)
            try:
                with open(path, "rb") as f:
                    stored = zlib.decompress(f.read())
            except (OSError, zlib.error) as e:
                print("%s: %s" % (name, e))
                bad += 1
                continue
            if stored != data:
                print("%s: differs from its source" % name)
                bad += 1
        print("%d resources checked, %d differ" % (len(payloads), bad))
        return 1 if bad else 0
    os.makedirs(RESOURCES, exist_ok=True)
    for name, data in payloads:
        with open(os.path.join(RESOURCES, name), "wb") as f:
            f.write(zlib.compress(data, 9))
    print("%d resources written" % len(payloads))
    return 0


if __name__ == "__main__":
    sys.exit(main())
