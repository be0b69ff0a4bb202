#!/bin/sh
# Measures gleaner on the hostile set in every form: result code, wall and
# user time, peak resident memory (GNU time). One process at a time.
#   tools/measure-hostile.sh [GLEANER [FOLDER]]
set -u
G=${1:-build/gleaner}
D=${2:-tests/data/hostile}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
printf 'file\tform\tcode\twall_s\tuser_s\tpeak_kb\n'
for f in "$D"/*.pdf; do
  for form in count lines records positions words hash; do
    case $form in
      count) set -- ;;
      lines) set -- 1 0 1 "$W/out.txt" ;;
      records) set -- 1 0 0 "$W/out.txt" ;;
      positions) set -- 1 0 0 "$W/out.txt" 0 - 1 ;;
      words) set -- 1 0 0 "$W/out.txt" 0 - 0 0 0 0 0 1 ;;
      hash) set -- 1 1 1 "$W/out.txt" ;;
    esac
    /usr/bin/time -o "$W/time" -f '%e\t%U\t%M' timeout 300 "$G" "$f" "$@" > "$W/line" 2>/dev/null
    code=$(awk '{ print $3 }' "$W/line")
    printf '%s\t%s\t%s\t%s\n' "$(basename "$f")" "$form" "${code:-none}" "$(tail -1 "$W/time")"
  done
done
