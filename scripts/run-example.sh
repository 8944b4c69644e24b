#!/usr/bin/env bash
# Builds the program and runs it on the bundled example job, in a copy of
# examples/sinusoid so that the example folder stays clean. Prints where the
# result files went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vorlak_q7
out=out/example
rm -rf "$out" && mkdir -p out && cp -r examples/sinusoid "$out"
cd "$out"
status=0
../../build/vorlak_q7 0.6328 0 0 </dev/null || status=$?
echo "exit status: $status (1 means success)"
echo "result files in $out:"; ls
[ "$status" -eq 1 ]
