#!/usr/bin/env bash
# The cohort workflow on three synthetic subjects: writes the study (NIfTI, NIfTI with a B0
# map, DICOM), runs Snakemake on the local cores and says where the table and figure are.
#   scripts/cohort-demo.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/vorn-cli"
out="$build/cohort-demo"
workflow="$here/workflows/cest-cohort"
if ! command -v snakemake > /dev/null; then
  echo "snakemake is not installed: run scripts/install-deps.sh" >&2
  exit 1
fi
python=$(sed -n '1s/^#! *//p' "$(command -v snakemake)" | awk '{print $1}')
[ -x "$python" ] || python=python3

rm -rf "$out"
mkdir -p "$out"
echo "== Three synthetic subjects in $out/data (subject table $out/subjects.tsv)"
"$python" "$workflow/make_synthetic_cohort.py" "$out" --subjects 3 --vorn-cli "$cli" > /dev/null
cat "$out/subjects.tsv"
echo
echo "== snakemake --cores 2 (in $out)"
if ! (cd "$out" && snakemake -s "$workflow/Snakefile" --cores 2 --config "vorn_cli=$cli") > "$out/snakemake.log" 2>&1; then
  tail -40 "$out/snakemake.log" >&2
  echo "the workflow failed; its output: $out/snakemake.log" >&2
  exit 1
fi
grep -c "^Finished job" "$out/snakemake.log" | sed 's/$/ jobs finished (log: snakemake.log)/' 
echo
echo "== The cohort table (median, interquartile range and count of the mask's pixels)"
column -t -s $'\t' "$out/results/cohort.tsv" 2> /dev/null || cat "$out/results/cohort.tsv"
echo
echo "Cohort table:  $out/results/cohort.tsv"
echo "Cohort figure: $out/results/cohort.png"
echo "Per subject:   $out/results/ID/ID-maps.png and the NIfTI maps $out/results/ID/cest-vorn---*.nii.gz"
