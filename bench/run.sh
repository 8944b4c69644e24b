#!/usr/bin/env bash
# Builds the program and the benchmark (release) and times every benchmark
# job at N = 21, 41, 81 and 161 orders as whole fresh processes against the
# dense linear algebra alone; prints the medians of the repeats.
#   bash bench/run.sh [repeats] [reference vorlak_q7, run interleaved]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLAK_TESTS=OFF -DVORLAK_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target vorlak_q7 bench_vorlak bench_empty
./build-bench/bench_vorlak bench/jobs build-bench/vorlak_q7 build-bench/bench_empty "${1:-5}" ${2:+"$2"}
