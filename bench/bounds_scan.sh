#!/usr/bin/env bash
# The energy balance of lossless gratings near the two measured bounds of the
# job start, by whole runs of a program:
#   - lambda / (Re(n_sup) perd), the wavelength in the superstrate in periods
#     (bound 1e3, status 45);
#   - |n| h_max / lambda, the optical thickness of a layer in wavelengths
#     (bound 1e6, status 46).
# For every value it runs a set of gratings at several truncations and
# incidence angles, each job `repeats` times (the height jitter changes the
# last digits from run to run), and prints the largest |energy error| (TE or
# TM) with the job that gave it, or the status of a refused job.
#   bash bench/bounds_scan.sh [vorlak_q7] [repeats]
# With this program the values beyond a bound are refused; the figures beyond
# it (README, Choices) come from a program without the bounds, given as the
# first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
prog="${1:-}"
repeats="${2:-2}"
if [[ -z "$prog" ]]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j 3 --target vorlak_q7 >/dev/null
  prog=build/vorlak_q7
fi
prog="$(cd "$(dirname "$prog")" && pwd)/$(basename "$prog")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Layer records (type, material of the medium above, shape, thickness in um).
idx() { printf '0\n(%s,0)' "$1"; }
sinusoid() { printf '3\n%s\n%s\n%s\n%s' "$(idx "$1")" "$2" "$3" "$4"; }  # n x0 amp thick
parallel() { printf '0\n%s\n%s' "$(idx "$1")" "$2"; }
flat() { printf '1\n%s\n%s' "$(idx "$1")" "$2"; }
trapezoid() { printf '4\n%s\n0.4\n60 60\n%s\n%s' "$(idx "$1")" "$2" "$3"; }  # n height thick
apex() { printf '7\n%s\n0.3 %s\n%s' "$(idx "$1")" "$2" "$3"; }

# One run: job folder, superstrate, substrate, lambda (um), N, theta, layer
# count, layers. Prints the largest |energy error| of the run, or
# "refused(<status>)".
run_job() {
  local dir="$1" nsup="$2" nsub="$3" lambda="$4" n="$5" theta="$6" count="$7" layers="$8"
  mkdir -p "$dir"
  printf 'in.txt\nstack.txt\nout.txt\n' >"$dir/vorlak.ctr"
  printf '%d\n%d\n%s\n0\n%s\nT\nT\n' $((-(n / 2))) $((n / 2)) "$theta" "$lambda" >"$dir/in.txt"
  printf 'T\n6\nF\nres\n0\nF\n-99 -99\n99 99\n0 0\n0 0\na\nb\nc\nd\n5\nF\n' >"$dir/out.txt"
  printf 'Q7_Stack\n1.0\n%s\n%s\n0\n%s\n0\n%s\n' "$count" "$(idx "$nsup")" "$(idx "$nsub")" \
    "$layers" >"$dir/stack.txt"
  rm -f "$dir/energy_error.txt" "$dir/res"
  local s=0
  (cd "$dir" && "$prog" 0 3 0 >/dev/null 2>&1 </dev/null) || s=$?
  if [[ $s -ne 1 ]]; then echo "refused($s)"; return; fi
  awk '{ a = $(NF-1); b = $NF; a = a < 0 ? -a : a; b = b < 0 ? -b : b;
         printf "%.2g\n", (a > b ? a : b) }' "$dir/energy_error.txt"
}

# Of lines "value job...": a refused job if there is one, else the largest
# value (NaN counts as the largest).
worst() {
  awk '$1 ~ /^refused/ { if (r == "") r = $0; next }
       $1 ~ /nan|inf/ { if (!bad) { bad = 1; w = $0 }; next }
       !bad && (w == "" || $1 + 0 > m) { m = $1 + 0; w = $0 }
       END { print (r != "" ? r : w) }'
}

printf '%-19s  %s\n' "lambda/(n_sup perd)" "worst |energy error|, job"
# Period 1 um, sinusoids of amplitude 0.1 um. Truncations within the method's
# own reach: N = 5 for smooth profiles only (the corners of the trapezoid and
# the triangle need more orders before their truncation error falls below
# 1e-6), N = 161 for single interfaces only (a layer between two non-parallel
# profiles loses its balance at that truncation whatever the wavelength).
for q in 1e2 9e2 1e4 1e5; do
  for job in sin sin_n4 sup_n1.5 coat trap two apex; do
    nsup=1.0 nsub=1.5 count=1 orders="5 21 41 81 161"
    case $job in
      sin) layers=$(sinusoid 1.0 0 0.1 0) ;;
      sin_n4) nsub=4.0; layers=$(sinusoid 1.0 0 0.1 0) ;;
      sup_n1.5) nsup=1.5; nsub=1.0; layers=$(sinusoid 1.5 0 0.1 0) ;;
      coat) count=2 orders="5 21 41 81"; layers="$(sinusoid 1.5 0 0.1 0.05)"$'\n'"$(parallel 1.0 0)" ;;
      trap) orders="21 41 81 161"; layers=$(trapezoid 1.0 0.3 0) ;;
      two) count=2 orders="5 21 41 81"; layers="$(sinusoid 2.0 0 0.1 0.3)"$'\n'"$(sinusoid 1.0 0.3 0.1 0)" ;;
      apex) orders="21 41 81 161"; layers=$(apex 1.0 0.2 0) ;;
    esac
    lambda=$(awk -v q="$q" -v n="$nsup" 'BEGIN { printf "%.17g", q * n }')
    for n in $orders; do
      for theta in 0 45 80 89; do
        for ((r = 0; r < repeats; r++)); do
          echo "$(run_job "$work/j" "$nsup" "$nsub" "$lambda" "$n" "$theta" "$count" "$layers")" \
            "$job N=$n theta=$theta"
        done
      done
    done
  done | worst | awk -v q="$q" '{ printf "%-19s  %s\n", q, $0 }'
done

echo
printf '%-19s  %s\n' "optical thickness" "worst |energy error|, job"
# Thicknesses such that the largest local thickness is tau wavelengths in the
# layer (lambda 0.6328 um, period 1 um, sinusoids of amplitude 0.1 um).
for tau in 1e5 9e5 1e7 1e8; do
  for job in coat coat_n4 two sin_under_flat flat_under_sin; do
    nf=2.0 dh=0.1
    case $job in
      coat) nf=1.5 dh=0 ;;
      coat_n4) nf=4.0 dh=0 ;;
      two) dh=0.2 ;;
    esac
    t=$(awk -v q="$tau" -v n="$nf" -v d="$dh" 'BEGIN { printf "%.17g", q * 0.6328 / n - d }')
    case $job in
      coat | coat_n4) layers="$(sinusoid "$nf" 0 0.1 "$t")"$'\n'"$(parallel 1.0 0)" ;;
      two) layers="$(sinusoid "$nf" 0 0.1 "$t")"$'\n'"$(sinusoid 1.0 0.3 0.1 0)" ;;
      sin_under_flat) layers="$(sinusoid "$nf" 0 0.1 "$t")"$'\n'"$(flat 1.0 0)" ;;
      flat_under_sin) layers="$(flat "$nf" "$t")"$'\n'"$(sinusoid 1.0 0 0.1 0)" ;;
    esac
    for n in 21 41 81; do
      for ((r = 0; r < repeats; r++)); do
        echo "$(run_job "$work/j" 1.0 1.5 0.6328 "$n" 10 2 "$layers") $job N=$n"
      done
    done
  done | worst | awk -v q="$tau" '{ printf "%-19s  %s\n", q, $0 }'
done
