#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: a normal
# build (build/), a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# leak detection on (build-asan/), and a Release build (build-release/), whose
# optimiser finds warnings the others miss. Every build treats warnings as errors.
# All run against one private PostgreSQL server (scripts/pg-server.sh), stopped
# and removed at the end, also when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

source scripts/pg-server.sh
trap mox_pg_stop EXIT
trap 'exit 130' INT TERM
mox_pg_start

jobs=$(nproc)
run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DMOX_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 900
}

echo "== normal build =="
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOX_BUILD_GUI=ON -DMOX_BUILD_TESTS=ON

echo "== sanitizer build =="
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DMOX_SANITIZE=ON -DMOX_BUILD_GUI=ON -DMOX_BUILD_TESTS=ON -DMOX_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

echo "== release build =="
run_suite build-release -DCMAKE_BUILD_TYPE=Release -DMOX_BUILD_GUI=ON -DMOX_BUILD_TESTS=ON
