#!/usr/bin/env bash
# Files and pages per second of gleaner-batch against one process per file.
#   bench/batch_throughput.sh [--build DIR] [--manifest TSV] [--max-size BYTES]
#                             [--every N] [--modes "count text"] [--largest N]
#                             [--rounds N] [--memory-every N]
# For the files of the corpus manifest (tools/fetch-corpus.sh) that pass the
# filters, each mode is run by:
#   gleaner-batch -j 1, gleaner-batch -j 2,
#   xargs -P 2 gleaner (one process per file),
#   xargs -P 2 pdfinfo (count) or pdftotext (text), the peers run the same way.
# Wall time from the shell's clock; pages from the manifest; CPU time (user
# and system, of every process of the run, from /usr/bin/time). After the four
# runs, -j 2 against -j 1 and against xargs -P 2 gleaner, in wall time and in
# CPU time per file. Then the machine's own ceiling for two processes: two
# runs of -j 1 at once, each on every other file, that share nothing (no
# runner between them); -j 2 cannot beat that, and on a machine whose
# processors slow each other down it is below 2x. --rounds N repeats the four runs N times, alternating.
# Then the peak memory of a worker (the batch rows' peak_kb) against one
# gleaner process (/usr/bin/time %M) on the largest files. Run it under nice
# on a quiet machine; on a shared one only the CPU times compare, and only
# with each other: more CPU time at -j 2 than at -j 1 means the workers slow
# each other.
#
# --memory-every N compares the peaks file by file, for each mode, over every
# Nth of the files: gleaner-batch -j 1 once, gleaner once per file, then the
# worker's peak minus gleaner's (median, 10th and 90th percentiles, highest,
# how many files peaked higher in the worker). --rounds 0 skips the timed
# runs. Before each comparison both programs are dropped from the page cache,
# so that each is read by its own start: a process's resident size counts the
# pages of its program it has mapped, the kernel maps code in the blocks it
# was cached in, and one gleaner run peaked 2.3 MB after the program was read
# by its own start and 3.0 MB after dd had read it in 4 KB reads. Peaks of
# gleaner kept from another day are no baseline.
set -euo pipefail
build=build manifest=/work/corpus/manifest.tsv max_size=0 every=1 modes="count text" largest=5
rounds=1 memory_every=0
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --memory-every) memory_every=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --manifest) manifest=$2; shift 2 ;;
    --max-size) max_size=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --largest) largest=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
gleaner=$(readlink -f "$build/gleaner")
batch=$(readlink -f "$build/gleaner-batch")
work=$(mktemp -d /tmp/gleaner-batch-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The files: path and pages, as the manifest lists them.
awk -F'\t' -v max="$max_size" -v every="$every" \
  'NR > 1 && (max == 0 || $3 < max) && (NR - 2) % every == 0 { print $1 "\t" $4 }' \
  "$manifest" > "$work/files.tsv"
cut -f1 "$work/files.tsv" | tr '\n' '\0' > "$work/list0"
cut -f1 "$work/files.tsv" | awk 'NR % 2 == 1' | tr '\n' '\0' > "$work/half1"
cut -f1 "$work/files.tsv" | awk 'NR % 2 == 0' | tr '\n' '\0' > "$work/half2"
files=$(wc -l < "$work/files.tsv")
pages=$(awk -F'\t' '{ s += $2 } END { print s + 0 }' "$work/files.tsv")
# gleaner's text arguments: FILE 1 0 1 TARGET; pdftotext's: FILE TARGET.
awk -F'\t' -v out="$work/x" '{ printf "%s%c1%c0%c1%c%s/%d.txt%c", $1, 0, 0, 0, 0, out, NR, 0 }' \
  "$work/files.tsv" > "$work/gleaner-text0"
awk -F'\t' -v out="$work/x" '{ printf "%s%c%s/%d.txt%c", $1, 0, out, NR, 0 }' \
  "$work/files.tsv" > "$work/pdftotext0"
echo "$files files, $pages pages (max size ${max_size:-none}, every $every)"

now() { date +%s.%N; }
row() {  # name, seconds, CPU seconds
  awk -v n="$1" -v s="$2" -v c="$3" -v f="$files" -v p="$pages" \
    'BEGIN { printf "%-34s %8.2f s %9.1f files/s %10.1f pages/s %8.2f s CPU\n", n, s, f / s, p / s, c }'
}
timed() {  # key, name, command...; the wall and CPU seconds go to $work/key
  local key=$1 name=$2; shift 2
  rm -rf "$work/x" "$work/out" && mkdir -p "$work/x"
  local t0 t1; t0=$(now)
  /usr/bin/time -o "$work/cpu" -f '%U %S' "$@" > /dev/null 2>&1 || true
  t1=$(now)
  local wall cpu
  wall=$(echo "$t0 $t1" | awk '{ print $2 - $1 }')
  cpu=$(tail -1 "$work/cpu" | awk '{ print $1 + $2 }')
  echo "$wall $cpu" > "$work/$key"
  row "$name" "$wall" "$cpu"
}
ratios() {
  awk -v a="$(cat "$work/j1")" -v b="$(cat "$work/j2")" -v c="$(cat "$work/xargs")" \
      -v h="$(cat "$work/halves")" 'BEGIN {
    split(a, j1, " "); split(b, j2, " "); split(c, x, " "); split(h, hv, " ")
    printf "-j 2 against -j 1: %.2fx faster, %.2fx the CPU time\n", j1[1] / j2[1], j2[2] / j1[2]
    printf "two halves at once against -j 1 (the ceiling): %.2fx faster, %.2fx the CPU time\n",
      j1[1] / hv[1], hv[2] / j1[2]
    printf "-j 2 against xargs -P 2 gleaner: %.2fx faster, %.2fx the CPU time\n", x[1] / j2[1], j2[2] / x[2] }'
}
# Two runs of -j 1 at once, one on each half of the files; extra arguments
# are the job's.
halves() {
  local out1=() out2=()
  [ $# -gt 0 ] && out1=(--out "$work/out/1") out2=(--out "$work/out/2")
  "$batch" --no-progress -j 1 "$@" "${out1[@]}" -0 --from "$work/half1" > /dev/null 2>&1 &
  "$batch" --no-progress -j 1 "$@" "${out2[@]}" -0 --from "$work/half2" > /dev/null 2>&1
  wait
}
export -f halves
export batch work
for mode in $modes; do
  for round in $(seq "$rounds"); do
    echo "== $mode$([ "$rounds" -gt 1 ] && echo ", round $round" || true)"
    if [ "$mode" = count ]; then
      timed j1 "gleaner-batch -j 1" "$batch" --no-progress -j 1 -0 --from "$work/list0"
      timed j2 "gleaner-batch -j 2" "$batch" --no-progress -j 2 -0 --from "$work/list0"
      timed halves "2 x gleaner-batch -j 1, halves" bash -c 'halves "$@"' _
      timed xargs "xargs -P 2 -n 1 gleaner" xargs -0 -P 2 -n 1 "$gleaner" < "$work/list0"
      timed peer "xargs -P 2 -n 1 pdfinfo" xargs -0 -P 2 -n 1 pdfinfo < "$work/list0"
    else
      timed j1 "gleaner-batch -j 1 --text" "$batch" --no-progress -j 1 --text --out "$work/out" -0 --from "$work/list0"
      timed j2 "gleaner-batch -j 2 --text" "$batch" --no-progress -j 2 --text --out "$work/out" -0 --from "$work/list0"
      timed halves "2 x gleaner-batch -j 1 --text, halves" bash -c 'halves "$@"' _ --text
      timed xargs "xargs -P 2 -n 5 gleaner FILE 1 0 1 T" xargs -0 -P 2 -n 5 "$gleaner" < "$work/gleaner-text0"
      timed peer "xargs -P 2 -n 2 pdftotext" xargs -0 -P 2 -n 2 pdftotext < "$work/pdftotext0"
    fi
    ratios
  done
done

# The peaks of the files of list $2 in mode $1 (count or text), into
# $work/peaks.tsv: path, the worker's peak (its row's peak_kb) and gleaner's
# (/usr/bin/time %M), in KB. Both programs leave the page cache first, so
# that each is read by its own start.
peaks() {
  local mode=$1 list=$2 program f job=() args=()
  if [ "$mode" = text ]; then
    job=(--text --out "$work/out")
    args=(1 0 1 "$work/x.txt")
  fi
  rm -rf "$work/out"
  for program in "$gleaner" "$batch"; do dd if="$program" iflag=nocache count=0 status=none; done
  "$batch" --no-progress -j 1 "${job[@]}" --from "$list" > "$work/rows.jsonl" 2>/dev/null || true
  # The rows hold JSON strings, which python reads.
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    row = json.loads(line)
    if row.get("peak_kb") is not None:
        print(row["path"] + "\t" + str(row["peak_kb"]))
' "$work/rows.jsonl" > "$work/worker.tsv"
  : > "$work/single.tsv"
  while IFS= read -r f; do
    /usr/bin/time -o "$work/time" -f '%M' "$gleaner" "$f" "${args[@]}" > /dev/null 2>&1 || true
    printf '%s\t%s\n' "$f" "$(tail -1 "$work/time")" >> "$work/single.tsv"
  done < "$list"
  awk -F'\t' 'NR == FNR { worker[$1] = $2; next }
              ($1 in worker) && $2 ~ /^[0-9]+$/ { print $1 "\t" worker[$1] "\t" $2 }' \
    "$work/worker.tsv" "$work/single.tsv" > "$work/peaks.tsv"
}

# Peak memory: a worker on each of the largest files against one gleaner.
if [ "$largest" -gt 0 ]; then
  echo "== peak memory (KB), text of the $largest largest files"
  awk -F'\t' 'NR > 1 { print $3 "\t" $1 }' "$manifest" | sort -k1,1nr > "$work/by-size"
  head -n "$largest" "$work/by-size" | cut -f2 > "$work/largest"
  peaks text "$work/largest"
  awk -F'\t' '{ n = split($1, name, "/"); printf "%10s worker %10s gleaner  %s\n", $2, $3, name[n] }' \
    "$work/peaks.tsv"
fi

# Peak memory file by file: the worker's peak minus gleaner's.
if [ "$memory_every" -gt 0 ]; then
  cut -f1 "$work/files.tsv" | awk -v every="$memory_every" '(NR - 1) % every == 0' > "$work/sample"
  for mode in $modes; do
    peaks "$mode" "$work/sample"
    echo "== peak memory (KB), $mode, every $memory_every of the files: the worker's minus gleaner's"
    awk -F'\t' '{ print $2 - $3 }' "$work/peaks.tsv" | sort -n > "$work/diff"
    awk '{ d[NR] = $1; if ($1 > 0) above++ }
         END {
           if (NR == 0) { print "no files"; exit }
           median = NR % 2 ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2
           printf "files %d  median %+d  10%% %+d  90%% %+d  highest %+d  higher in the worker %d\n",
             NR, median, d[int(NR / 10) + 1], d[int(9 * NR / 10) + 1], d[NR], above + 0 }' "$work/diff"
  done
fi
