#!/usr/bin/env python3
"""Measures gleaner against other extractors over a corpus manifest.

    tools/compare-text.py [--gleaner PATH] [--manifest TSV] [--out DIR] [-j N]

For every file of the manifest (tools/fetch-corpus.sh writes one; columns
path, package, size, pages, producer) it compares
  - gleaner's page count (`gleaner FILE`, the code of its result line) with
    pdfinfo's, and
  - the words of `gleaner FILE 1 0 1 OUT` (UTF-16) with those of
    `pdftotext -raw` (the reference) and of `mutool draw -F txt`, as a
    bag-of-words F1 per file (words are runs of \\w); a second F1 is taken
    after NFKC-folding all three texts alike, so that ligatures and
    full-width forms compare equal to what they stand for. With --fair,
    format characters (the U+202B ... U+202C that pdftotext puts around
    right-to-left words) are dropped, and a file whose reference holds
    right-to-left letters is compared with `pdftotext` in its reading-order
    mode instead (-raw keeps the order a producer drew in, and producers
    that draw right-to-left text as it is seen give words letter-reversed);
    a file counts as right-to-left from one such character per 100 letters.
    A third F1 of each kind counts each CJK character as a word (a line of
    Japanese is otherwise one "word").
Writes DIR/results.tsv (one row per file), DIR/summary.md (per package, per
producer, overall; failures, time-outs, crashes and sanitizer reports by
file; the files where gleaner falls furthest behind mutool) and keeps the
three texts of each file, UTF-8, under DIR/text for diffs.
poppler-utils and mupdf-tools are installed with apt-get when absent.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_common import ensure_tools as ensure_tools_for, read_manifest  # noqa: E402

TIMEOUT = 60
WORD = re.compile(r"\w+")
RESULT = re.compile(r"Runtime error +(-?\d+) at")
SANITIZER = re.compile(r"ERROR: AddressSanitizer|runtime error:|ERROR: LeakSanitizer")


def ensure_tools():
    ensure_tools_for((("pdfinfo", "poppler-utils"), ("pdftotext", "poppler-utils"),
                      ("mutool", "mupdf-tools"), ("qpdf", "qpdf")))


def run(cmd, timeout=TIMEOUT):
    """Returns (status, stdout, stderr, seconds); status None on time-out."""
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        return p.returncode, p.stdout, p.stderr, time.monotonic() - start
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or b"", e.stderr or b"", time.monotonic() - start
    except OSError as e:  # reported as a failure without a result line
        return 127, b"", str(e).encode(), time.monotonic() - start


def result_code(stdout):
    m = RESULT.search(stdout.decode("latin-1"))
    return int(m.group(1)) if m else None


def read_text(path, encoding):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return ""
    if encoding == "utf-16":
        if data.startswith(b"\xff\xfe"):
            data = data[2:]
        return data.decode("utf-16-le", errors="replace")
    return data.decode("utf-8", errors="replace")


# With --fair, format characters (pdftotext wraps right-to-left words in
# U+202B ... U+202C) are dropped. With cjk, each CJK character (ideographs,
# kana, Hangul, CJK punctuation and full-width forms) counts as a word of its
# own, since a line of Japanese is otherwise one "word".
FAIR = False
CJK = re.compile("([\u2E80-\u2FDF\u3000-\u30FF\u3100-\u31FF\u3400-\u4DBF\u4E00-\u9FFF"
                 "\uAC00-\uD7AF\uF900-\uFAFF\uFF00-\uFFEF])")
RTL = re.compile("[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]")
# Right-to-left characters per letter from which --fair takes the
# reading-order reference (a stray Hebrew letter in a Ukrainian manual
# does not make it a right-to-left document).
RTL_SHARE = 0.01


def rtl_share(text):
    letters = sum(1 for c in text if c.isalpha())
    return len(RTL.findall(text)) / letters if letters else 0.0


def words(text, fold=False, cjk=False):
    if fold:
        text = unicodedata.normalize("NFKC", text)
    if FAIR:
        text = "".join(c for c in text if unicodedata.category(c) != "Cf")
    if cjk:
        text = CJK.sub(r" \1 ", text)
    return collections.Counter(WORD.findall(text))


def f1(ref, hyp):
    if not ref and not hyp:
        return 1.0
    if not ref or not hyp:
        return 0.0
    common = sum((ref & hyp).values())
    return 2.0 * common / (sum(ref.values()) + sum(hyp.values()))


def producer_family(prod):
    prod = (prod or "").strip()
    if not prod:
        return "(none)"
    short = re.sub(r"[\s\-_/,;:]*[\(\[]?v?\d.*$", "", prod).strip()
    return short or prod


def measure(entry, args):
    idx, row = entry
    path = row["path"]
    # The file's position in the whole manifest: a filtered run keeps the ids
    # of a full one.
    idx = row.get("index", idx)
    tag = "%05d" % idx
    tdir = os.path.join(args.out, "text")
    rec = dict(row)
    rec["id"] = tag
    problems = []

    # Page count against pdfinfo.
    st, out, err, _ = run(["pdfinfo", path])
    m = re.search(rb"^Pages:\s+(\d+)", out, re.M)
    rec["pdfinfo_pages"] = int(m.group(1)) if m else None
    st, out, err, _ = run([args.gleaner, path])
    rec["count_status"] = st
    rec["gleaner_pages"] = result_code(out)
    if st is None:
        problems.append("count: time-out")
    elif st < 0:
        problems.append("count: crash, signal %d" % -st)
    elif rec["gleaner_pages"] is None:
        problems.append("count: no result line, status %d: %s" % (st, err.decode("utf-8", "replace").strip()[:200]))
    if SANITIZER.search(err.decode("utf-8", "replace")):
        problems.append("count: sanitizer report")
        with open(os.path.join(tdir, tag + ".count.stderr"), "wb") as f:
            f.write(err)

    # Text: gleaner, pdftotext -raw, mutool.
    g_out = os.path.join(tdir, tag + ".gleaner.utf16.txt")
    st, out, err, secs = run([args.gleaner, path, "1", "0", "1", g_out])
    rec["text_status"] = st
    rec["text_code"] = result_code(out)
    rec["gleaner_secs"] = round(secs, 3)
    if st is None:
        problems.append("text: time-out")
    elif st < 0:
        problems.append("text: crash, signal %d" % -st)
    elif rec["text_code"] is None:
        problems.append("text: no result line, status %d: %s" % (st, err.decode("utf-8", "replace").strip()[:200]))
    elif rec["text_code"] not in (1, 9):
        problems.append("text: refused with code %d" % rec["text_code"])
    if SANITIZER.search(err.decode("utf-8", "replace")):
        problems.append("text: sanitizer report")
        with open(os.path.join(tdir, tag + ".text.stderr"), "wb") as f:
            f.write(err)
    g_text = read_text(g_out, "utf-16") if rec["text_code"] in (1, 9) else ""
    if os.path.exists(g_out):
        os.remove(g_out)
    with open(os.path.join(tdir, tag + ".gleaner.txt"), "w", encoding="utf-8") as f:
        f.write(g_text)

    r_out = os.path.join(tdir, tag + ".raw.txt")
    st, _, _, _ = run(["pdftotext", "-raw", path, r_out])
    rec["raw_status"] = st
    r_text = read_text(r_out, "utf-8") if st == 0 else ""
    rec["reference"] = "raw"
    if FAIR and rtl_share(r_text) >= RTL_SHARE:
        st, _, _, _ = run(["pdftotext", path, r_out])
        if st == 0:
            r_text = read_text(r_out, "utf-8")
            rec["reference"] = "reading"
    m_out = os.path.join(tdir, tag + ".mutool.txt")
    st, _, _, _ = run(["mutool", "draw", "-q", "-F", "txt", "-o", m_out, path])
    rec["mutool_status"] = st
    m_text = read_text(m_out, "utf-8") if st == 0 else ""

    ref = words(r_text)
    rec["ref_words"] = sum(ref.values())
    rec["gleaner_words"] = sum(words(g_text).values())
    rec["f1_gleaner"] = f1(ref, words(g_text))
    rec["f1_mutool"] = f1(ref, words(m_text))
    ref_nfkc = words(r_text, fold=True)
    rec["f1_gleaner_nfkc"] = f1(ref_nfkc, words(g_text, fold=True))
    rec["f1_mutool_nfkc"] = f1(ref_nfkc, words(m_text, fold=True))
    ref_cjk = words(r_text, cjk=True)
    rec["f1_gleaner_cjk"] = f1(ref_cjk, words(g_text, cjk=True))
    rec["f1_mutool_cjk"] = f1(ref_cjk, words(m_text, cjk=True))
    rec["problems"] = "; ".join(problems)
    return rec


def mean(xs):
    return sum(xs) / len(xs) if xs else float("nan")


def summary_table(title, key, recs):
    groups = collections.defaultdict(list)
    for r in recs:
        groups[key(r)].append(r)
    lines = ["## " + title, "",
             "| group | files | pages agree | F1 gleaner | F1 mutool | NFKC F1 gleaner | NFKC F1 mutool "
             "| CJK-char F1 gleaner | CJK-char F1 mutool | gleaner behind | problems |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name in sorted(groups, key=lambda g: (-len(groups[g]), g)):
        rs = groups[name]
        scored = [r for r in rs if r["ref_words"] > 0]
        agree = sum(1 for r in rs if r["pdfinfo_pages"] is not None and r["gleaner_pages"] == r["pdfinfo_pages"])
        counted = sum(1 for r in rs if r["pdfinfo_pages"] is not None)
        behind = sum(1 for r in scored if r["f1_gleaner"] < r["f1_mutool"] - 0.01)
        lines.append("| %s | %d | %d/%d | %.4f | %.4f | %.4f | %.4f | %.4f | %.4f | %d | %d |" % (
            name.replace("|", "/"), len(rs), agree, counted,
            mean([r["f1_gleaner"] for r in scored]), mean([r["f1_mutool"] for r in scored]),
            mean([r["f1_gleaner_nfkc"] for r in scored]), mean([r["f1_mutool_nfkc"] for r in scored]),
            mean([r["f1_gleaner_cjk"] for r in scored]), mean([r["f1_mutool_cjk"] for r in scored]),
            behind, sum(1 for r in rs if r["problems"])))
    return lines + [""]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--gleaner", default="build/gleaner")
    ap.add_argument("--manifest", default="/work/corpus/manifest.tsv")
    ap.add_argument("--out", default="compare-report")
    ap.add_argument("-j", type=int, default=1, help="files measured at once")
    ap.add_argument("--match", default="", help="only paths or packages matching this regular expression")
    ap.add_argument("--min-words", type=int, default=20,
                    help="reference words a file needs to enter the list of the furthest behind")
    ap.add_argument("--fair", action="store_true",
                    help="drop format characters; take the reading-order pdftotext as the reference "
                    "of files with right-to-left text")
    args = ap.parse_args()
    global FAIR
    FAIR = args.fair
    ensure_tools()
    os.makedirs(os.path.join(args.out, "text"), exist_ok=True)
    # A copy, so that a rebuild during the run does not mix two programs.
    shown = os.path.abspath(args.gleaner)
    args.gleaner = os.path.join(os.path.abspath(args.out), "gleaner")
    shutil.copy2(shown, args.gleaner)

    rows = read_manifest(args.manifest, args.match, numbered=True)

    recs = []
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
        for n, rec in enumerate(pool.map(lambda e: measure(e, args), enumerate(rows)), 1):
            recs.append(rec)
            if n % 50 == 0 or n == len(rows):
                print("%d/%d files, %.0f s" % (n, len(rows), time.monotonic() - start), file=sys.stderr)

    cols = ["id", "path", "package", "producer", "size", "pdfinfo_pages", "gleaner_pages", "text_code",
            "reference", "ref_words", "gleaner_words", "f1_gleaner", "f1_mutool", "f1_gleaner_nfkc",
            "f1_mutool_nfkc", "f1_gleaner_cjk", "f1_mutool_cjk", "gleaner_secs", "problems"]
    with open(os.path.join(args.out, "results.tsv"), "w", encoding="utf-8") as f:
        f.write("\t".join(cols) + "\n")
        for r in recs:
            f.write("\t".join("%.4f" % r[c] if isinstance(r[c], float) else str(r.get(c, "")) for c in cols) + "\n")

    scored = [r for r in recs if r["ref_words"] > 0]
    counted = [r for r in recs if r["pdfinfo_pages"] is not None]
    agree = [r for r in counted if r["gleaner_pages"] == r["pdfinfo_pages"]]
    out = ["# gleaner against pdftotext -raw and mutool", "",
           "gleaner: `%s`; manifest: `%s`; %d files (%d with reference words)" % (
               shown, args.manifest, len(recs), len(scored)), "",
           "- page count equal to pdfinfo's: %d of %d" % (len(agree), len(counted)),
           "- mean word F1 against pdftotext -raw: gleaner %.4f, mutool %.4f (median %.4f, %.4f)" % (
               mean([r["f1_gleaner"] for r in scored]), mean([r["f1_mutool"] for r in scored]),
               statistics.median([r["f1_gleaner"] for r in scored]) if scored else float("nan"),
               statistics.median([r["f1_mutool"] for r in scored]) if scored else float("nan")),
           "- the same after NFKC folding of all three texts: gleaner %.4f, mutool %.4f" % (
               mean([r["f1_gleaner_nfkc"] for r in scored]), mean([r["f1_mutool_nfkc"] for r in scored])),
           "- gleaner at least as high as mutool on %d files, lower by more than 0.01 on %d" % (
               sum(1 for r in scored if r["f1_gleaner"] >= r["f1_mutool"]),
               sum(1 for r in scored if r["f1_gleaner"] < r["f1_mutool"] - 0.01)),
           "- text codes: %s" % dict(collections.Counter(str(r["text_code"]) for r in recs)), ""]
    out += summary_table("Per package", lambda r: r.get("package", "?"), recs)
    out += summary_table("Per producer", lambda r: producer_family(r.get("producer", "")), recs)

    out += ["## Page counts that differ from pdfinfo's", ""]
    out += ["- %s: gleaner %s, pdfinfo %s" % (r["path"], r["gleaner_pages"], r["pdfinfo_pages"])
            for r in counted if r["gleaner_pages"] != r["pdfinfo_pages"]] or ["none"]
    out += ["", "## Failures, refusals, time-outs, crashes, sanitizer reports", ""]
    out += ["- %s [%s]: %s" % (r["path"], r["id"], r["problems"]) for r in recs if r["problems"]] or ["none"]
    out += ["", "## Where gleaner falls furthest behind mutool (%d or more reference words, variants left out)"
            % args.min_words, "",
            "| id | file | producer | ref words | F1 gleaner | F1 mutool | NFKC F1 gleaner | NFKC F1 mutool |",
            "|---|---|---|---:|---:|---:|---:|---:|"]
    worst = sorted((r for r in scored if r["ref_words"] >= args.min_words
                    and not r.get("package", "").startswith("variant-")),
                   key=lambda r: r["f1_gleaner"] - r["f1_mutool"])[:20]
    out += ["| %s | %s | %s | %d | %.4f | %.4f | %.4f | %.4f |" % (
        r["id"], r["path"], r.get("producer", "").replace("|", "/"), r["ref_words"], r["f1_gleaner"],
        r["f1_mutool"], r["f1_gleaner_nfkc"], r["f1_mutool_nfkc"]) for r in worst]
    text = "\n".join(out) + "\n"
    with open(os.path.join(args.out, "summary.md"), "w", encoding="utf-8") as f:
        f.write(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
