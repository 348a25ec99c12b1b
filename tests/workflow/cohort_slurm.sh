#!/usr/bin/env bash
# The cohort workflow through the Slurm profile on a private one-node cluster that this test
# starts (munged, slurmctld, slurmd on localhost, everything in the work folder) and stops
# by PID: the same three subjects run once on the local cores and once as Slurm jobs, and
# every result file must be the same byte for byte; a subject whose job fails ends its run
# with an error. Nothing of the cluster may be left running.
#   cohort_slurm.sh VORN_CLI SOURCE_DIR
source "$(dirname "$0")/cohort_common.sh"
source "$TESTS/one_node_slurm.sh"

for tool in munged mungekey slurmctld slurmd sbatch scontrol; do
  if ! command -v "$tool" > /dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: slurmd must run as root to start jobs"
  exit 77
fi

"$PY" "$WORKFLOW/make_synthetic_cohort.py" "$WORK" --subjects 3 --vorn-cli "$VORN_CLI" > /dev/null
run_workflow "$WORK/local.log" results=results-local --cores 2

trap 'slurm_stop; _cohort_cleanup' EXIT
chmod 0755 "$WORK"  # munged's socket goes below it
slurm_start "$WORK/cluster"
# The profile's status command and sbatch find the cluster through SLURM_CONF; the marker
# lets slurm_stop find whatever the jobs leave behind.
export "$(slurm_env)"
run_workflow "$WORK/slurm.log" results=results-slurm --profile "$WORKFLOW/profiles/slurm"
jobs_run=$(grep -c "JobState=COMPLETED" "$WORK/cluster/log/jobcomp.txt" || true)
# A job that fails on the cluster fails the run (the status command reports it) instead of
# leaving Snakemake waiting.
head -c 4000 /dev/urandom > "$WORK/data/broken.nii"
printf 'subject\tcest\tprotocol\nbroken\tdata/broken.nii\tdata/sub-01/cest.offsets\n' > "$WORK/broken.tsv"
if timeout 300 bash -c "$(declare -f run_workflow); WORK='$WORK' WORKFLOW='$WORKFLOW' VORN_CLI='$VORN_CLI' \
    run_workflow '$WORK/broken.log' subjects=broken.tsv results=results-broken --profile '$WORKFLOW/profiles/slurm'" \
    2> /dev/null; then
  echo "a run whose Slurm job failed was reported as a success" >&2
  exit 1
fi
grep -q "Error in rule import_cest" "$WORK/broken.log" || { tail -30 "$WORK/broken.log" >&2; exit 1; }
grep -q "JobState=FAILED" "$WORK/cluster/log/jobcomp.txt" || { echo "no failed job in the job log" >&2; exit 1; }
unset VORN_SLURM_CLUSTER
slurm_stop
trap _cohort_cleanup EXIT

if slurm_leftovers; then
  echo "processes of the cluster are still running (above)" >&2
  exit 1
fi
# 3 imports, 3 map runs and 3 figures go through Slurm; the table and plot run locally.
if [ "$jobs_run" -ne 9 ]; then
  echo "expected 9 completed Slurm jobs, the job log has $jobs_run:" >&2
  cat "$WORK/cluster/log/jobcomp.txt" >&2
  exit 1
fi
ls "$WORK"/logs/slurm/*.log > /dev/null

cd "$WORK"
compared=0
while IFS= read -r -d '' f; do
  rel=${f#results-local/}
  case "$rel" in */logs/*) continue ;; esac
  if ! cmp -s "$f" "results-slurm/$rel"; then
    echo "differs between the local and the Slurm run: $rel" >&2
    exit 1
  fi
  compared=$((compared + 1))
done < <(find results-local -type f -print0)
local_count=$(find results-local -type f -not -path '*/logs/*' | wc -l)
slurm_count=$(find results-slurm -type f -not -path '*/logs/*' | wc -l)
[ "$local_count" -eq "$slurm_count" ] || { echo "$local_count local files, $slurm_count from Slurm" >&2; exit 1; }
"$PY" "$TESTS/check_cohort.py" results-slurm/cohort.tsv "$WORK"
echo "cohort workflow through Slurm: $compared files identical to the local run"
