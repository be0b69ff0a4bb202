#!/usr/bin/env python3
"""Times gleaner against other extractors over a corpus manifest.

    tools/speed-corpus.py [--gleaner PATH] [--manifest TSV] [--out TSV] [--match RE]
                          [--tools gleaner,mutool,...]

One process at a time, interleaved file by file (the order of the tools
rotates from file to file, and each file is read once beforehand so that
every tool finds it in the page cache), it measures the whole-process wall
time and peak resident memory (wait4's ru_maxrss) of
  - `gleaner FILE 1 0 1 OUT`      against `pdftotext -layout FILE OUT` and
                                  `mutool draw -F txt -o OUT FILE`,
  - `gleaner FILE` (page count)   against `pdfinfo FILE`.
Prints totals, per-file medians, the same for files up to 10 MB, the
figures on the largest file, and the files where gleaner's text peak is
above the lower of pdftotext's and mutool's (at least the five highest
ratios); writes one row per file and tool to --out.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import signal
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_common import ensure_tools, read_manifest  # noqa: E402

TIMEOUT = 60
TEXT_TOOLS = ("gleaner", "pdftotext", "mutool")
COUNT_TOOLS = ("gleaner-count", "pdfinfo")


def commands(gleaner, path, out):
    return {
        "gleaner": [gleaner, path, "1", "0", "1", out + ".gleaner.txt"],
        "pdftotext": ["pdftotext", "-layout", path, out + ".pdftotext.txt"],
        "mutool": ["mutool", "draw", "-q", "-F", "txt", "-o", out + ".mutool.txt", path],
        "gleaner-count": [gleaner, path],
        "pdfinfo": ["pdfinfo", path],
    }


def timed(cmd, tmp):
    """Returns (seconds, peak KiB, status); status None on time-out.

    Peak memory comes from /usr/bin/time, a small process, because a child
    forked from this interpreter would carry its size into ru_maxrss.

    The wait blocks in waitpid: Popen.wait(timeout=...) polls with sleeps
    that double up to 50 ms, which rounds every time up to its next poll
    (a 33 ms run was seen at 63.5 ms). The time limit is a timer instead."""
    report = os.path.join(tmp, "time.out")
    start = time.monotonic()
    p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + cmd, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    expired = threading.Event()

    def expire():
        expired.set()
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(TIMEOUT, expire)
    timer.start()
    try:
        p.wait()
    finally:
        timer.cancel()
    secs = time.monotonic() - start
    if expired.is_set():
        return secs, 0, None
    kib = 0
    with open(report) as f:
        for word in f.read().split():
            if word.isdigit():
                kib = int(word)
    # time reports a child's non-zero status on its first line and exits with it.
    return secs, kib, p.returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--gleaner", default="build/gleaner")
    ap.add_argument("--manifest", default="/work/corpus/manifest.tsv")
    ap.add_argument("--out", default="speed.tsv")
    ap.add_argument("--match", default="", help="only paths or packages matching this regular expression")
    ap.add_argument("--tools", default=",".join(TEXT_TOOLS + COUNT_TOOLS),
                    help="comma-separated subset of " + ",".join(TEXT_TOOLS + COUNT_TOOLS))
    ap.add_argument("--max-seconds", type=float, default=0,
                    help="start no new file after this long (0: no limit); the largest file comes first")
    args = ap.parse_args()
    gleaner = os.path.abspath(args.gleaner)
    ensure_tools((("pdftotext", "poppler-utils"), ("mutool", "mupdf-tools"),
                  ("/usr/bin/time", "time")))

    rows = read_manifest(args.manifest, args.match)
    if rows:
        big = max(range(len(rows)), key=lambda i: os.path.getsize(rows[i]["path"]))
        rows.insert(0, rows.pop(big))

    chosen = args.tools.split(",")
    unknown = [t for t in chosen if t not in TEXT_TOOLS + COUNT_TOOLS]
    if unknown:
        ap.error("unknown tool: " + ", ".join(unknown))
    text_tools = tuple(t for t in TEXT_TOOLS if t in chosen)
    count_tools = tuple(t for t in COUNT_TOOLS if t in chosen)
    tools = text_tools + count_tools
    res = {t: [] for t in tools}  # per tool: (path, size, secs, kib, status)
    tmp = tempfile.mkdtemp(prefix="speed-corpus-")
    # A copy, so that a rebuild during the run does not mix two programs.
    shown, gleaner = gleaner, os.path.join(tempfile.mkdtemp(prefix="speed-corpus-bin-"), "gleaner")
    shutil.copy2(shown, gleaner)
    start = time.monotonic()
    try:
        for n, row in enumerate(rows):
            if args.max_seconds and time.monotonic() - start > args.max_seconds:
                print("time limit: %d of %d files measured" % (n, len(rows)), file=sys.stderr)
                rows = rows[:n]
                break
            path = row["path"]
            size = os.path.getsize(path)
            with open(path, "rb") as f:
                while f.read(1 << 20):
                    pass
            cmds = commands(gleaner, path, os.path.join(tmp, "out"))
            k = n % max(1, len(text_tools))
            for group in (text_tools[k:] + text_tools[:k], count_tools if n % 2 == 0 else count_tools[::-1]):
                for t in group:
                    secs, kib, status = timed(cmds[t], tmp)
                    res[t].append((path, size, secs, kib, status))
            for name in os.listdir(tmp):  # the outputs and time's report
                os.remove(os.path.join(tmp, name))
            if (n + 1) % 100 == 0:
                print("%d/%d files, %.0f s" % (n + 1, len(rows), time.monotonic() - start), file=sys.stderr)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
        shutil.rmtree(os.path.dirname(gleaner), ignore_errors=True)

    with open(args.out, "w", encoding="utf-8") as f:
        f.write("tool\tpath\tsize\tseconds\tpeak_kib\tstatus\n")
        for t in tools:
            for path, size, secs, kib, status in res[t]:
                f.write("%s\t%s\t%d\t%.4f\t%d\t%s\n" % (t, path, size, secs, kib, status))

    def line(t, sel):
        rs = [r for r in res[t] if sel(r)]
        if not rs:
            return "| %s | 0 | | | | |" % t
        return "| %s | %d | %.2f | %.4f | %d | %d |" % (
            t, len(rs), sum(r[2] for r in rs), statistics.median(r[2] for r in rs),
            statistics.median(r[3] for r in rs) // 1024, max(r[3] for r in rs) // 1024)

    largest = max((r["path"] for r in rows), key=os.path.getsize) if rows else None
    out = ["%d files, %.1f MB; gleaner: %s" % (len(rows), sum(os.path.getsize(r["path"]) for r in rows) / 1e6, shown), ""]
    for title, sel in (("all files", lambda r: True), ("files up to 10 MB", lambda r: r[1] <= 10 * 1000 * 1000)):
        out += ["### " + title, "", "| tool | files | total s | median s | median peak MiB | max peak MiB |",
                "|---|---:|---:|---:|---:|---:|"]
        out += [line(t, sel) for t in tools] + [""]
    if largest:
        out += ["### largest file: %s (%.1f MB)" % (largest, os.path.getsize(largest) / 1e6), "",
                "| tool | seconds | peak MiB | status |", "|---|---:|---:|---|"]
        for t in tools:
            for path, size, secs, kib, status in res[t]:
                if path == largest:
                    out.append("| %s | %.3f | %.1f | %s |" % (t, secs, kib / 1024, status))
        out.append("")
    # The text form's peak against the lower of the two text peers that
    # finished without error on the same file.
    lower = {}
    for t in ("pdftotext", "mutool"):
        for path, size, secs, kib, status in res.get(t, []):
            if status == 0 and kib > 0:
                lower[path] = min(lower.get(path, kib), kib)
    ratios = sorted(((kib / lower[path], path, kib, lower[path]) for path, size, secs, kib, status in res.get("gleaner", [])
                     if path in lower and kib > 0), reverse=True)
    above = [r for r in ratios if r[0] > 1]
    out += ["### gleaner's text peak against the lower peer's: %d of %d files above" % (len(above), len(ratios)), "",
            "| file | gleaner KiB | lower peer KiB | ratio |", "|---|---:|---:|---:|"]
    out += ["| %s | %d | %d | %.2f |" % (path, kib, low, q) for q, path, kib, low in ratios[:max(len(above), 5)]]
    out.append("")
    timeouts = [(t, r[0]) for t in tools for r in res[t] if r[4] is None]
    out += ["time-outs (%d s): %s" % (TIMEOUT, ", ".join("%s on %s" % x for x in timeouts) or "none")]
    print("\n".join(out))


if __name__ == "__main__":
    main()
