#!/usr/bin/env python3
"""Lists the corpus files on which two gleaner binaries give different outputs.

    tools/same-output.py --base OLD --new NEW [--manifest TSV] [--match RE]
                         [--modes lines,count,...] [--cache DIR] [-j N]

For every file of the manifest both binaries run in each mode and the
result line (standard output), the exit status and the bytes of the output
file are compared. Modes:
  lines      FILE 1 0 1 OUT                  (laid-out text lines)
  count      FILE                            (page count)
  records    FILE 1 0 0 OUT                  (one entry per text block)
  positions  FILE 1 0 0 OUT 0 - 1            (records with page, row, column)
  words      FILE 1 0 0 OUT 0 - 0 0 0 0 0 1  (one entry per word)
  hash       FILE 1 1 1 OUT                  (change hash)
The default is lines,count; "all" runs every mode. With --cache the base
binary's results are kept in DIR (keyed by the binary's digest), so a
second run only runs the new binary. Exit status 1 when any file differs.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from corpus_common import read_manifest  # noqa: E402

TIMEOUT = 120
MODES = {
    "lines": ["1", "0", "1", "{out}"],
    "count": [],
    "records": ["1", "0", "0", "{out}"],
    "positions": ["1", "0", "0", "{out}", "0", "-", "1"],
    "words": ["1", "0", "0", "{out}", "0", "-", "0", "0", "0", "0", "0", "1"],
    "hash": ["1", "1", "1", "{out}"],
}


def digest_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            h.update(block)
    return h.hexdigest()


def run_one(binary, path, mode, tmp):
    """The outcome of one run as a short text: status, result line, output digest."""
    fd, out = tempfile.mkstemp(suffix=".txt", dir=tmp)
    os.close(fd)
    os.remove(out)
    args = [a.replace("{out}", out) for a in MODES[mode]]
    try:
        p = subprocess.run([binary, path] + args, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=TIMEOUT)
        outcome = "status=%d stdout=%r" % (p.returncode, p.stdout.decode("latin-1"))
    except subprocess.TimeoutExpired:
        outcome = "time-out"
    if os.path.exists(out):
        outcome += " out=" + digest_file(out)
        os.remove(out)
    return outcome


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--base", required=True, help="the reference binary")
    ap.add_argument("--new", default="build/gleaner", help="the binary under test")
    ap.add_argument("--manifest", default="/work/corpus/manifest.tsv")
    ap.add_argument("--match", default="", help="only paths or packages matching this regular expression")
    ap.add_argument("--modes", default="lines,count", help="comma-separated modes, or all")
    ap.add_argument("--cache", default="", help="folder keeping the base binary's results")
    ap.add_argument("-j", type=int, default=2, help="parallel runs")
    args = ap.parse_args()
    modes = list(MODES) if args.modes == "all" else args.modes.split(",")
    for m in modes:
        if m not in MODES:
            ap.error("unknown mode " + m)

    rows = read_manifest(args.manifest, args.match)
    tmp = tempfile.mkdtemp(prefix="same-output-")
    # Copies, so that a rebuild during the run does not mix two programs.
    base = os.path.join(tmp, "base")
    new = os.path.join(tmp, "new")
    shutil.copy2(args.base, base)
    shutil.copy2(args.new, new)

    cache = {}
    cache_file = None
    if args.cache:
        os.makedirs(args.cache, exist_ok=True)
        cache_file = os.path.join(args.cache, digest_file(base)[:16] + ".json")
        if os.path.exists(cache_file):
            with open(cache_file, encoding="utf-8") as f:
                cache = json.load(f)

    jobs = [(row["path"], m) for row in rows for m in modes]

    def compare(job):
        path, mode = job
        key = mode + "\t" + path
        old = cache.get(key)
        if old is None:
            old = run_one(base, path, mode, tmp)
        return key, old, run_one(new, path, mode, tmp)

    def save_cache():
        if cache_file:
            with open(cache_file + ".tmp", "w", encoding="utf-8") as f:
                json.dump(cache, f)
            os.replace(cache_file + ".tmp", cache_file)

    # A terminated run keeps what it measured of the base binary.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(2))
    differ = []
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
            for n, (key, old, now) in enumerate(pool.map(compare, jobs)):
                cache[key] = old
                if old != now:
                    mode, path = key.split("\t", 1)
                    differ.append(key)
                    print("DIFFER %s %s\n  base: %s\n  new:  %s" % (mode, path, old, now), flush=True)
                if (n + 1) % 500 == 0:
                    print("%d/%d runs" % (n + 1, len(jobs)), file=sys.stderr, flush=True)
                    save_cache()
    finally:
        save_cache()
        shutil.rmtree(tmp, ignore_errors=True)
    print("%d files, modes %s: %d differences" % (len(rows), ",".join(modes), len(differ)))
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
