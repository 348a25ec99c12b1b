#!/usr/bin/env bash
# Timed end to end: a standard APTw + WASABI pair of one object at 224 x 224 x 12 slices
# (APTw 34 dynamics, WASABI 32), from DICOM with their protocol files: both imports, the
# WASABI fit, then MTRasym at 3.5 ppm with the WASABI B0, on every core. The samples and
# their DICOM files are made first and not timed.
#   bench/standard_pair.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
cli="$build/bin/vorn-cli"
work=${2:-$(mktemp -d)}
mkdir -p "$work"
"$cli" make-sample "$work/aptw.img" --protocol aptw --matrix 224 --slices 12 >/dev/null
"$cli" make-sample "$work/wasabi.img" --protocol wasabi --matrix 224 --slices 12 --b0-map "$work/aptw-b0.nii.gz" \
  >/dev/null
rm -rf "$work/dicom"
"$cli" dicom-export "$work/aptw.img" "$work/dicom" --series-number 1001 >/dev/null
"$cli" dicom-export "$work/wasabi.img" "$work/dicom" --series-number 1002 >/dev/null
keys=$("$cli" dicom-list "$work/dicom" 2>/dev/null | awk '$2 == "series" {print $3 " " $1}')
aptwKey=$(echo "$keys" | awk '$1 == 1001 {print $2}')
wasabiKey=$(echo "$keys" | awk '$1 == 1002 {print $2}')

now() { date +%s.%N; }
# step NAME COMMAND...: runs the command, prints its wall time and its CPU time (user +
# system; on a shared machine the wall time depends on what else runs).
step() {
  local TIMEFORMAT='%R %U %S' t
  t=$( { time "${@:2}" >/dev/null 2>&1; } 2>&1 )
  read -r wall user sys <<<"$t"
  printf '%-28s %6.2f s wall, %6.2f s CPU\n' "$1" "$wall" "$(echo "$user + $sys" | bc)"
}
start=$(now)
step "dicom-import APTw" "$cli" dicom-import "$work/dicom" "$aptwKey" -o "$work/aptw-scan.img" --offsets "$work/aptw.seq"
step "dicom-import WASABI" "$cli" dicom-import "$work/dicom" "$wasabiKey" -o "$work/wasabi-scan.img" \
  --offsets "$work/wasabi.seq"
step "wasabi" "$cli" wasabi "$work/wasabi-scan.img"
step "cest-asym --b0-map" "$cli" cest-asym "$work/aptw-scan.img" --at 3.5 --b0-map "$work/wasabi-scan---wasabi-B0.nii.gz"
printf '%-28s %6.2f s on %d cores\n' "pair end to end" "$(echo "$(now) - $start" | bc)" "$(nproc)"
