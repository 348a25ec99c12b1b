#!/usr/bin/env bash
# The cohort workflow on this machine's cores: three synthetic subjects (NIfTI, NIfTI with a
# B0 map and drift, DICOM), the cohort table checked against their truth, the same run with
# the fits split into one-slice jobs giving the same files, a subject with a WASABI scan
# (B0, rB1, MTRasym; whole and in one-slice jobs, the same files), a second run with nothing
# left to do, and a subject table with a missing file refused by name.
#   cohort_local.sh VORN_CLI SOURCE_DIR
source "$(dirname "$0")/cohort_common.sh"

"$PY" "$WORKFLOW/make_synthetic_cohort.py" "$WORK" --subjects 3 --vorn-cli "$VORN_CLI" > /dev/null
run_workflow "$WORK/run.log" --cores 2
for f in cohort.tsv cohort.png sub-01/sub-01-maps.png sub-02/sub-02-maps.png sub-03/sub-03-maps.png; do
  [ -s "$WORK/results/$f" ] || { echo "missing result: $f" >&2; exit 1; }
done
"$PY" "$TESTS/check_cohort.py" "$WORK/results/cohort.tsv" "$WORK"

# Fitted in jobs of one slice each and joined: the same files, byte for byte.
run_workflow "$WORK/chunk.log" results=results-chunk slice_chunk=1 --cores 2
grep -q "rule merge_maps" "$WORK/chunk.log" || { echo "the chunked run did not merge parts" >&2; exit 1; }
(cd "$WORK" && diff -r -q -x logs results results-chunk) || { echo "the chunked run differs" >&2; exit 1; }

# A subject with a WASABI scan: its B0 and rB1 maps, the Lorentzian fit with that B0 and
# its MTRasym map join the table.
mkdir -p "$WORK/wasabi"
"$VORN_CLI" make-sample "$WORK/wasabi/aptw.nii.gz" --protocol aptw --matrix 32 --slices 2 > /dev/null
"$VORN_CLI" make-sample "$WORK/wasabi/wasabi.nii.gz" --protocol wasabi --matrix 32 --slices 2 > /dev/null
printf 'subject\tcest\tprotocol\twasabi\twasabi_protocol\tcomponents\nw-01\twasabi/aptw.nii.gz\twasabi/aptw.seq\twasabi/wasabi.nii.gz\twasabi/wasabi.seq\twasabi/aptw-components.ini\n' \
  > "$WORK/wasabi.tsv"
run_workflow "$WORK/wasabi.log" subjects=wasabi.tsv results=results-wasabi --cores 2 --printshellcmds
grep -q -- "--b0-map results-wasabi/w-01/wasabi/wasabi-vorn---wasabi-B0.nii.gz" "$WORK/wasabi.log" ||
  { echo "the Lorentzian fit did not take the WASABI B0" >&2; exit 1; }
awk -F'\t' '$2 == "wasabi-rB1" && $3 > 0.6 && $3 < 1.4 && $5 > 0 { r++ }
             $2 == "wasabi-B0" && $3 > -1 && $3 < 1 && $5 > 0 { b++ }
             $2 == "MTRasym_3.5ppm" && $5 > 0 { m++ }
             END { exit !(r == 1 && b == 1 && m == 1) }' "$WORK/results-wasabi/cohort.tsv" ||
  { echo "the WASABI subject's rows are missing or out of range:" >&2; cat "$WORK/results-wasabi/cohort.tsv" >&2; exit 1; }

# The WASABI fit and the MTRasym maps split into one-slice jobs as well: the same files.
run_workflow "$WORK/wasabi-chunk.log" subjects=wasabi.tsv results=results-wasabi-chunk slice_chunk=1 --cores 2
for rule in merge_wasabi merge_asym; do
  grep -q "rule $rule" "$WORK/wasabi-chunk.log" || { echo "the chunked WASABI run did not $rule" >&2; exit 1; }
done
(cd "$WORK" && diff -r -q -x logs results-wasabi results-wasabi-chunk) ||
  { echo "the chunked WASABI run differs" >&2; exit 1; }

# Finished subjects are not redone.
run_workflow "$WORK/again.log" --cores 2 --dry-run
grep -q "Nothing to be done" "$WORK/again.log" || { echo "a second run would redo work:" >&2; cat "$WORK/again.log" >&2; exit 1; }

# A subject whose source is missing stops the run before anything starts, naming it.
sed 's#data/sub-02/cest.nii#data/sub-02/absent.nii#' "$WORK/subjects.tsv" > "$WORK/broken.tsv"
if run_workflow "$WORK/broken.log" subjects=broken.tsv results=broken --cores 2 2> /dev/null; then
  echo "a subject table with a missing source was accepted" >&2; exit 1
fi
grep -q "cest of 'sub-02' not found" "$WORK/broken.log" || { cat "$WORK/broken.log" >&2; exit 1; }
[ ! -e "$WORK/broken" ] || { echo "the refused run wrote results" >&2; exit 1; }
echo "cohort workflow: local run checked"
