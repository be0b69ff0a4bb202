#!/usr/bin/env bash
# Writes tests/data/real/expected.tsv anew: the result code and the SHA-256
# of the output of every real document in every form, as the program built
# in build/ (or in the folder given) gives them now. Run it after a
# deliberate change of output and commit the values with the change, giving
# the reason in the commit message; `git diff tests/data/real` shows which
# documents and forms changed.
#   tools/update-real-hashes.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "$(nproc)" --target gleaner test_cli
"$dir/tests/test_cli" --gtest_also_run_disabled_tests \
  --gtest_filter='RealScratch.DISABLED_WriteExpectedValues' --gtest_brief=1
git diff --stat -- tests/data/real/expected.tsv || true
