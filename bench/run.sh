#!/usr/bin/env bash
# Builds the benchmark (release) and times every benchmark job at N = 21, 41
# and 81 orders; prints the best of 3 runs per case and where the time goes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVORLAK_TESTS=OFF -DVORLAK_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target bench_vorlak
./build-bench/bench_vorlak bench/jobs "${1:-3}"
