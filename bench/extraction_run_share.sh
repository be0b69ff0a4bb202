#!/usr/bin/env bash
# The text function's share of the whole-process time, per document: runs
# bench_extraction_run_bench and prints, for each document, seconds per page
# of the engine alone (GetPageText(7) over every page) and of the whole
# `gleaner FILE 1 0 1 out.txt`, and the run's share 1 - engine / process.
#   bench/extraction_run_share.sh [BUILD_DIR] [PDF ...]
# Without PDF arguments: the LaTeX manuals of texlive-latex-base-doc.
set -euo pipefail
build=${1:-build}
shift || true
if [ $# -gt 0 ]; then
  GLEANER_BENCH_PDFS=$(IFS=:; echo "$*")
  export GLEANER_BENCH_PDFS
fi
"$build/bench/bench_extraction_run_bench" --benchmark_format=csv --benchmark_min_time=1s 2>/dev/null |
  awk -F, '
    /^"(EngineOnly|WholeProcess)\// {
      name = $1; gsub(/"/, "", name)
      split(name, part, "/")
      # real_time is column 3, in milliseconds; iterations column 2.
      t[part[1], part[2]] = $3; docs[part[2]] = 1
      for (i = 1; i <= NF; ++i) if (head[i] == "s/page") per[part[1], part[2]] = $i
    }
    /^name,/ { for (i = 1; i <= NF; ++i) { head[i] = $i; gsub(/"/, "", head[i]) } }
    END {
      printf "%-28s %14s %14s %8s\n", "document", "engine ms/pg", "process ms/pg", "share"
      for (d in docs) {
        e = per["EngineOnly", d] * 1000; p = per["WholeProcess", d] * 1000
        printf "%-28s %14.3f %14.3f %7.1f%%\n", d, e, p, (p > 0 ? 100 * (1 - e / p) : 0)
      }
    }'
