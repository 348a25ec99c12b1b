#!/usr/bin/env bash
# Wall times of the cohort workflow: one subject's steps, then N synthetic subjects with
# --cores 2 on this machine and through the Slurm profile on a private one-node cluster
# (started and stopped here, as in the tests). The difference per job is the engine's and
# Slurm's overhead. Prints the figures; writes nothing outside a temporary folder.
#   bench/cohort/cohort_timing.sh [BUILD_DIR] [N] [MATRIX] [SLICES]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build}" && pwd)
subjects=${2:-10}
matrix=${3:-64}
slices=${4:-2}
cli=$build/bin/vorn-cli
workflow=$source_dir/workflows/cest-cohort
python=$(sed -n '1s/^#! *//p' "$(command -v snakemake)" | awk '{print $1}')
source "$source_dir/tests/workflow/one_node_slurm.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-cohort-timing.XXXXXX")
chmod 0755 "$work"
trap 'slurm_stop; rm -rf "$work"' EXIT

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
run() {  # run LOG ARGS...: the workflow in $work
  local log=$1; shift
  (cd "$work" && CI=true snakemake -s "$workflow/Snakefile" --config "vorn_cli=$cli" "$@") > "$work/$log" 2>&1 ||
    { tail -40 "$work/$log" >&2; exit 1; }
}

"$python" "$workflow/make_synthetic_cohort.py" "$work" --subjects "$subjects" --vorn-cli "$cli" \
  --matrix "$matrix" --slices "$slices" > /dev/null
echo "cohort timing: $subjects subjects of ${matrix}x${matrix}x${slices}, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"

# One subject alone: its three steps one after the other, each with CPU time.
head -2 "$work/subjects.tsv" > "$work/one.tsv"
t=$(now)
run one.log subjects=one.tsv results=one --cores 2
echo "one subject (import, maps, figure, table, plot): $(since "$t") s wall"
series=$work/one/sub-01/cest-vorn.img
TIMEFORMAT="%R %U %S"
{ time "$cli" cest-maps "$series" --offsets "$work/data/sub-01/cest.offsets" \
    --components "$work/data/sub-01/components.ini" --nifti --threads 2 > /dev/null 2> "$work/fit.err"; } 2> "$work/fit.time"
read -r wall user sys < "$work/fit.time"
echo "  cest-maps of that subject, 2 threads: $wall s wall, $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') s CPU"

t=$(now)
run local.log results=results-local --cores 2
local_wall=$(since "$t")
jobs=$(grep -c "^Finished job" "$work/local.log")
echo "$subjects subjects, snakemake --cores 2: $local_wall s wall ($jobs jobs)"

t=$(now)
slurm_start "$work/cluster"
echo "one-node Slurm cluster up in $(since "$t") s"
export "$(slurm_env)"
t=$(now)
run slurm.log results=results-slurm --profile "$workflow/profiles/slurm"
slurm_wall=$(since "$t")
unset VORN_SLURM_CLUSTER
sjobs=$(grep -c "JobState=COMPLETED" "$work/cluster/log/jobcomp.txt")
echo "$subjects subjects through Slurm: $slurm_wall s wall ($sjobs Slurm jobs)"
echo "  overhead per Slurm job against the local run: $(awk -v s="$slurm_wall" -v l="$local_wall" -v n="$sjobs" 'BEGIN { printf "%.2f", (s - l) / n }') s"
t=$(now)
slurm_stop
echo "cluster stopped in $(since "$t") s"
