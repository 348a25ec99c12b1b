#!/usr/bin/env bash
# Runs the libFuzzer harnesses of a fuzzing build (make fuzz) one after another, each for
# the given time, starting from its seed corpus fuzz/corpus/NAME/ and the outside seeds
# fuzz/outside_seeds.py finds for it (test files of Debian's python3-pydicom and
# python3-nibabel, written to BUILD_DIR/fuzz-work/outside-seeds/NAME/), at the lowest CPU
# priority. New inputs the fuzzer finds go to BUILD_DIR/fuzz-work/corpus/NAME/ (the
# repository's corpus is only read), findings (crashes, hangs, leaks, allocations above
# 1 GB, broken harness properties) to BUILD_DIR/fuzz-work/findings/NAME/, the fuzzer's
# output to BUILD_DIR/fuzz-work/logs/NAME.log. Prints one summary line per harness and
# fails when any harness found something. An input counts as hanging after FUZZ_TIMEOUT
# seconds of wall time (default 60: at the lowest priority on a busy machine a normal
# input can wait several seconds for the processor).
#
# Usage: scripts/run-fuzz.sh BUILD_DIR SECONDS_PER_HARNESS [NAME...]
#   (no NAME: every harness that was built)
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS_PER_HARNESS [NAME...]" >&2
  exit 2
fi
build=$1
seconds=$2
shift 2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
nice_level=${FUZZ_NICE:-19}
timeout=${FUZZ_TIMEOUT:-60}

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for exe in "$build"/fuzz/fuzz_*; do
    [ -x "$exe" ] && [ -f "$exe" ] && names+=("${exe##*/fuzz_}")
  done
fi
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz harnesses in $build/fuzz (build them with make fuzz)" >&2
  exit 2
fi

work="$build/fuzz-work"
outside="$work/outside-seeds"
rm -rf "$outside"
mkdir -p "$outside"
python3 "$source_dir/fuzz/outside_seeds.py" "$outside" || echo "no outside seeds (fuzz/outside_seeds.py failed)" >&2
failed=0
summary=()
for name in "${names[@]}"; do
  exe="$build/fuzz/fuzz_$name"
  seeds="$source_dir/fuzz/corpus/$name"
  if [ ! -x "$exe" ] || [ ! -d "$seeds" ]; then
    echo "$name: no harness $exe or no seed corpus $seeds" >&2
    exit 2
  fi
  mkdir -p "$work/corpus/$name" "$work/findings/$name" "$work/logs"
  log="$work/logs/$name.log"
  before=$(find "$work/findings/$name" -type f | wc -l)
  echo "fuzzing $name for $seconds s (log: $log)"
  extra=()
  if [ -d "$outside/$name" ] && [ -n "$(ls -A "$outside/$name")" ]; then
    extra=("$outside/$name")
  fi
  set +e
  nice -n "$nice_level" "$exe" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$work/findings/$name/" \
    "$work/corpus/$name" "$seeds" "${extra[@]}" >"$log" 2>&1
  status=$?
  set -e
  after=$(find "$work/findings/$name" -type f | wc -l)
  executions=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  coverage=$(echo "$last" | grep -o 'cov: [0-9]*' | grep -o '[0-9]*' || true)
  features=$(echo "$last" | grep -o 'ft: [0-9]*' | grep -o '[0-9]*' || true)
  corpus=$(echo "$last" | grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' | cut -d' ' -f2 || true)
  line=$(printf '%-16s %12s runs  cov %6s  ft %6s  corpus %-10s findings %d  exit %d' "$name" \
    "${executions:-?}" "${coverage:-?}" "${features:-?}" "${corpus:-?}" $((after - before)) "$status")
  summary+=("$line")
  echo "$line"
  if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
    failed=1
  fi
done

echo
echo "fuzzing summary ($seconds s per harness):"
printf '%s\n' "${summary[@]}"
exit $failed
