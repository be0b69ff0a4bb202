#!/usr/bin/env bash
# Whole-process comparison of `gleaner FILE` (the page count) with poppler's
# `pdfinfo FILE`: wall time and peak memory, best of N runs each.
#   bench/page_count_vs_pdfinfo.sh [GLEANER] [RUNS]
# Test files are made with qpdf from PDF manuals that Debian packages ship
# (r-doc-pdf, texlive-latex-base-doc): one of several thousand pages and one
# of over 50 MB with its streams stored uncompressed.
set -euo pipefail
gleaner=$(readlink -f "${1:-build/gleaner}")
runs=${2:-5}
work=${BENCH_WORK:-/tmp/gleaner-bench}
mkdir -p "$work"
cd "$work"
src=(/usr/share/R/doc/manual/fullrefman.pdf
     /usr/share/doc/texlive-doc/latex/l3kernel/source3.pdf
     /usr/share/doc/texlive-doc/latex/base/source2e.pdf)
for f in "${src[@]}"; do
  [ -f "$f" ] || { echo "missing $f (apt-get install r-doc-pdf texlive-latex-base-doc)"; exit 1; }
done
[ -f many-pages.pdf ] || qpdf --empty --pages "${src[@]}" -- many-pages.pdf
[ -f large.pdf ] || qpdf --stream-data=uncompress --object-streams=disable many-pages.pdf large.pdf

# /usr/bin/time writes to stderr; capture it through a temporary file.
measure() {
  local out; out=$(mktemp)
  local bw=999999 bm=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -o "$out" -f '%e %M' "$@" >/dev/null 2>&1 || true
    read -r w m < <(tail -1 "$out")
    bw=$(echo "$w $bw" | awk '{print ($1<$2)?$1:$2}')
    bm=$m
  done
  rm -f "$out"
  echo "$bw $bm"
}
printf '%-16s %8s %12s %12s %10s %10s %8s\n' file MB pages "gleaner s" "pdfinfo s" "ratio" "MiB g/p"
for f in many-pages.pdf large.pdf; do
  read -r gw gm < <(measure "$gleaner" "$f")
  read -r pw pm < <(measure pdfinfo "$f")
  pages=$(pdfinfo "$f" | awk '/^Pages:/{print $2}')
  mb=$(( $(stat -c %s "$f") / 1048576 ))
  ratio=$(echo "$gw $pw" | awk '{ if ($2 > 0) printf "%.2f", $1/$2; else print "n/a" }')
  printf '%-16s %8s %12s %12s %10s %10s %8s\n' "$f" "$mb" "$pages" "$gw" "$pw" "$ratio" \
    "$((gm / 1024))/$((pm / 1024))"
done
