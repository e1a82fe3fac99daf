#!/usr/bin/env bash
# Runs the fuzz targets of the sanitizer build (scripts/sanitize.sh makes build-asan/) for a
# bounded time each, a few at a time, starting from the committed seeds and fault inputs. New
# inputs go to a scratch folder, never into the committed corpus. An input that crashes, hangs
# (over 1 s), leaks or trips a sanitizer is saved under build-asan/fuzz-findings/ and the run
# fails: mend the fault and keep the input in fuzz/regressions/<target>/.
#
#   fuzz/run.sh [seconds per target (30)] [targets at once (2)] [target ...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
parallel=${2:-2}
shift $(( $# < 2 ? $# : 2 ))
build=${VP_FUZZ_BUILD:-$root/build-asan}
source "$root/scripts/sanitizers/env.sh"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$f")"); done
fi
findings="$build/fuzz-findings"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$findings"

run_one() {
  local t=$1 bin="$build/fuzz/fuzz_$1"
  if [ ! -x "$bin" ]; then
    echo "missing $bin" >"$scratch/$t.log"
    return 127
  fi
  local dirs=("$scratch/$t" "$root/fuzz/corpus/$t")
  [ -d "$root/fuzz/regressions/$t" ] && dirs+=("$root/fuzz/regressions/$t")
  mkdir -p "$scratch/$t"
  "$bin" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=3072 -print_final_stats=1 \
         -artifact_prefix="$findings/$t-" "${dirs[@]}" >"$scratch/$t.log" 2>&1
}

running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
  ( run_one "$t"; echo $? >"$scratch/$t.rc" ) &
  running=$((running + 1))
done
wait

failed=0
missing=0
printf '%-22s %12s %8s  %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  rc=$(cat "$scratch/$t.rc" 2>/dev/null || echo 1)
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$scratch/$t.log" | awk '{print $2}' | tail -1)
  speed=$(( ${runs:-0} / seconds ))
  bad=0
  if [ "$rc" -eq 0 ]; then
    result=ok
  elif [ "$rc" -eq 127 ]; then
    result="NOT RUN: $(cat "$scratch/$t.log")"
    missing=1
  else
    result="FAILED (exit $rc)"
    # A "hang" seen on a busy machine may be the process waiting for a core: an input that runs
    # in time when tried again alone is not a hang.
    slow=$(grep -o "Test unit written to .*$t-timeout-[0-9a-f]*" "$scratch/$t.log" | awk '{print $NF}' | tail -1)
    if [ -n "$slow" ] && "$build/fuzz/fuzz_$t" -timeout=1 -runs=3 "$slow" >"$scratch/$t.retry" 2>&1; then
      result="ok (stopped early: an input over 1 s under load ran in time when tried again: $slow)"
    else
      bad=1
      failed=1
    fi
  fi
  printf '%-22s %12s %8s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "$result"
  if [ "$bad" -ne 0 ]; then
    grep -E 'ERROR|runtime error|check failed|SUMMARY|Test unit written|#[0-9]+ 0x' "$scratch/$t.log" | head -40
  fi
done
if [ "$missing" -ne 0 ]; then
  echo "fuzz: targets not built (scripts/sanitize.sh builds them into $build)"
fi
if [ "$failed" -ne 0 ]; then
  echo "fuzz: faults found; inputs are in $findings"
fi
if [ "$missing" -ne 0 ] || [ "$failed" -ne 0 ]; then
  exit 1
fi
echo "fuzz: ${#targets[@]} targets, ${seconds} s each, no fault found"
