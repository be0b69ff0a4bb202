#!/usr/bin/env bash
# The text function's share of the time, per document: runs
# bench_extraction_run_bench and prints, for each document, milliseconds per
# page of the engine alone (one load, GetPageText(7) over every page), of the
# text function in-process (both loads, probes, page walk, output file) and
# of the whole `gleaner FILE 1 0 1 out.txt`, with the run's share
# 1 - engine / run for the in-process run and for the whole process.
#   bench/extraction_run_share.sh [BUILD_DIR] [PDF ...]
# Without PDF arguments: the LaTeX manuals of texlive-latex-base-doc.
set -euo pipefail
build=${1:-build}
shift || true
if [ $# -gt 0 ]; then
  GLEANER_BENCH_PDFS=$(IFS=:; echo "$*")
  export GLEANER_BENCH_PDFS
fi
# Medians of three repetitions: the first pass over a document also pays for
# reading it from disk.
"$build/bench/bench_extraction_run_bench" --benchmark_format=csv --benchmark_min_time=1s \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, '
    /^"(EngineOnly|RunInProcess|WholeProcess)\/.*_median"/ {
      name = $1; gsub(/"/, "", name)
      split(name, part, "/")
      # real_time is column 3, in milliseconds; iterations column 2.
      t[part[1], part[2]] = $3; docs[part[2]] = 1
      for (i = 1; i <= NF; ++i) if (head[i] == "s/page") per[part[1], part[2]] = $i
    }
    /^name,/ { for (i = 1; i <= NF; ++i) { head[i] = $i; gsub(/"/, "", head[i]) } }
    END {
      printf "%-20s %10s %10s %10s %8s %8s\n", "document", "engine", "run", "process",
             "share", "share"
      printf "%-20s %10s %10s %10s %8s %8s\n", "", "ms/page", "ms/page", "ms/page", "run",
             "process"
      for (d in docs) {
        e = per["EngineOnly", d] * 1000; r = per["RunInProcess", d] * 1000
        p = per["WholeProcess", d] * 1000
        printf "%-20s %10.3f %10.3f %10.3f %7.1f%% %7.1f%%\n", d, e, r, p,
               (r > 0 ? 100 * (1 - e / r) : 0), (p > 0 ? 100 * (1 - e / p) : 0)
      }
    }'
