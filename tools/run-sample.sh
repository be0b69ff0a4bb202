#!/usr/bin/env bash
# Builds Gleaner and runs it on the sample document: first the page count
# (it comes back as the exit code and on the result line), then the text of
# every page into build/sample.txt (UTF-16 with byte-order mark), shown here
# as UTF-8.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target gleaner
set +e
build/gleaner samples/sample.pdf
echo "exit status: $?"
build/gleaner samples/sample.pdf 1 0 1 build/sample.txt
echo "exit status: $?"
iconv -f UTF-16 -t UTF-8 build/sample.txt
