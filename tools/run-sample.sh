#!/usr/bin/env bash
# Builds Gleaner and runs it on the sample document: the page count comes back
# as the exit code and on the result line.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target gleaner
set +e
build/gleaner samples/sample.pdf
echo "exit status: $?"
