"""Pieces shared by the corpus comparison and speed scripts."""

import re
import shutil
import subprocess


def ensure_tools(pairs):
    """Installs the Debian package of each (command, package) pair whose
    command is missing."""
    missing = sorted({pkg for tool, pkg in pairs if shutil.which(tool) is None})
    if missing:
        subprocess.run(["apt-get", "update", "-qq"], check=False)
        subprocess.run(["apt-get", "install", "-y", "-qq"] + missing, check=True)


def read_manifest(path, match=None, numbered=False):
    """The manifest's rows as dictionaries keyed by its header; with match,
    only rows whose path or package the regular expression finds. With
    numbered, each row also holds "index", its position in the whole
    manifest, so that a filtered run names files as a full run does."""
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]
    if numbered:
        for i, row in enumerate(rows):
            row["index"] = i
    if match:
        rx = re.compile(match)
        rows = [r for r in rows if rx.search(r["path"]) or rx.search(r.get("package", ""))]
    return rows
