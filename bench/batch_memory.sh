#!/usr/bin/env bash
# Peak memory of a gleaner-batch worker against one gleaner process per file.
#   bench/batch_memory.sh [--build DIR] [--manifest TSV] [--every N]
#                         [--modes "count text"]
# For every Nth file of the corpus manifest (tools/fetch-corpus.sh), each mode
# is run once by gleaner-batch -j 1 (the rows' peak_kb: the worker's peak
# resident size while it ran that file) and once by gleaner, one process per
# file (/usr/bin/time %M). Then, per file, the worker's peak minus gleaner's:
# the median, the 10th and 90th percentiles and the highest, and how many
# files peaked higher in the worker.
#
# Both sides are measured in the same run on purpose. A process's resident
# size counts the pages of its program that it has mapped, and how many that
# is depends on the build (static or not, the compiler's options) and on how
# the program file came into the page cache: the kernel maps a program's code
# in the blocks it was cached in, and one gleaner run peaked 2.3 MB after the
# program was read by its own start and 3.0 MB after it was read by dd in
# 4 KB reads. So both programs are dropped from the page cache first, and
# peaks of gleaner kept from another day are no baseline.
set -euo pipefail
build=build manifest=/work/corpus/manifest.tsv every=3 modes="count text"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --manifest) manifest=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
gleaner=$(readlink -f "$build/gleaner")
batch=$(readlink -f "$build/gleaner-batch")
work=$(mktemp -d /tmp/gleaner-batch-memory.XXXXXX)
trap 'rm -rf "$work"' EXIT

awk -F'\t' -v every="$every" 'NR > 1 && (NR - 2) % every == 0 { print $1 }' "$manifest" \
  > "$work/files"
echo "$(wc -l < "$work/files") files (every $every)"

for mode in $modes; do
  for program in "$gleaner" "$batch"; do dd if="$program" iflag=nocache count=0 status=none; done
  job=() args=()
  if [ "$mode" = text ]; then
    job=(--text --out "$work/out")
    args=(1 0 1 "$work/x.txt")
  fi
  rm -rf "$work/out"
  "$batch" --no-progress -j 1 "${job[@]}" --from "$work/files" > "$work/rows.jsonl" 2>/dev/null || true
  # path, worker's peak; the rows carry JSON strings, which python reads.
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
  done < "$work/files"
  echo "== $mode: worker's peak minus gleaner's, KB"
  awk -F'\t' 'NR == FNR { single[$1] = $2; next }
              ($1 in single) && single[$1] ~ /^[0-9]+$/ { print $2 - single[$1] }' \
    "$work/single.tsv" "$work/worker.tsv" | sort -n > "$work/diff"
  awk '{ d[NR] = $1; if ($1 > 0) above++ }
       END {
         if (NR == 0) { print "no files"; exit }
         median = NR % 2 ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2
         printf "files %d  median %+d  10%% %+d  90%% %+d  highest %+d  higher in the worker %d\n",
           NR, median, d[int(NR / 10) + 1], d[int(9 * NR / 10) + 1], d[NR], above }' "$work/diff"
done
