#!/usr/bin/env bash
# A wavelength scan over the example job: one run of vorlak_q7 per scan point.
#
#   examples/scan.sh [sequential|parallel] [job folder]
#
# Every run reads the same job files and appends its lines to the same result
# files (the summary file named in the output-control file and
# energy_error.txt); side by side, each line still lands whole and once.
# The scan works in a copy of the whole job folder under out/scan, which is
# deleted first with everything in it. The points are the wavelengths below
# (micrometres, scan kind 0), each run with run index 0.
set -euo pipefail
mode=${1:-sequential}
root=$(cd "$(dirname "$0")/.." && pwd)
job=${2:-$root/examples/sinusoid}
prog=$root/build/vorlak_q7
[ -x "$prog" ] || { echo "build the program first: bash scripts/run-example.sh" >&2; exit 2; }

work=$root/out/scan
rm -rf "$work" && mkdir -p "$work" && cp -r "$job"/. "$work"
cd "$work"

run_point() {  # scan value (wavelength in micrometres, kind 0), run index 0
  local status=0
  "$prog" "$1" 0 0 </dev/null >/dev/null || status=$?
  [ "$status" -eq 1 ] || { echo "run at lambda = $1 ended with status $status" >&2; return 1; }
}

wavelengths="0.45 0.50 0.55 0.60 0.65 0.70 0.75 0.80"
if [ "$mode" = parallel ]; then
  pids=()
  for wl in $wavelengths; do run_point "$wl" & pids+=($!); done
  fail=0
  for p in "${pids[@]}"; do wait "$p" || fail=1; done
  [ "$fail" -eq 0 ]
else
  for wl in $wavelengths; do run_point "$wl"; done
fi
echo "scan done in $work:"
ls
