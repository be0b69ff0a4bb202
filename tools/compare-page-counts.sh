#!/usr/bin/env bash
# Compares gleaner's page count with pdfinfo's (poppler-utils) over PDF files.
#   tools/compare-page-counts.sh [GLEANER] < list-of-pdf-paths
# Prints one line per file that differs and a summary line. Files pdfinfo
# cannot read are counted apart (they are not well-formed for the peer).
set -u
gleaner=${1:-build/gleaner}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
same=0; differ=0; peerfail=0
while IFS= read -r f; do
  [ -f "$f" ] || continue
  peer=$(pdfinfo "$f" 2>/dev/null | awk '/^Pages:/{print $2}')
  if [ -z "$peer" ]; then peerfail=$((peerfail+1)); continue; fi
  # gleaner wants a name ending in .pdf and writes nothing for the plain count.
  ln -sf "$(readlink -f "$f")" "$tmp/in.pdf"
  line=$(timeout 60 "$gleaner" "$tmp/in.pdf" 2>/dev/null | tr -d '\r')
  ours=$(printf '%s' "$line" | sed -E 's/^Runtime error +([0-9]+) at.*/\1/')
  if [ "$ours" = "$peer" ]; then same=$((same+1)); else differ=$((differ+1)); echo "DIFFER gleaner=[$line] pdfinfo=$peer $f"; fi
done
echo "same: $same, differ: $differ, unreadable by pdfinfo: $peerfail"
