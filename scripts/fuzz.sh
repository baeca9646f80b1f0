#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS] [WORKERS]
# New inputs go to build-fuzz/corpus/TARGET; crashes are written to build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS] [WORKERS]}
seconds=${2:-600}
workers=${3:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMOX_FUZZ=ON -DMOX_BUILD_GUI=OFF -DMOX_BUILD_TESTS=ON -DMOX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target "$target"
exe=$(find build-fuzz -type f -name "$target" -perm -u+x | head -n 1)
seed=$(dirname "$(grep -rl "mox_fuzz($target " tests/fuzz --include=CMakeLists.txt | head -n 1)")/corpus
mkdir -p "build-fuzz/corpus/$target"
cd build-fuzz
"../$exe" -max_total_time="$seconds" -jobs="$workers" -workers="$workers" \
  "corpus/$target" "../$seed"
