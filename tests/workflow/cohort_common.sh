# Shared set-up of the cohort workflow tests (source this file):
#   cohort_common.sh VORN_CLI SOURCE_DIR     sets VORN_CLI, WORKFLOW, PY, WORK (a fresh folder,
#                                            removed at exit unless KEEP_WORK=1 or the test failed)
# Exits 77 (skipped) when Snakemake is not installed.
set -euo pipefail

VORN_CLI=$(realpath "$1")
SOURCE_DIR=$(realpath "$2")
WORKFLOW=$SOURCE_DIR/workflows/cest-cohort
TESTS=$SOURCE_DIR/tests/workflow

if ! command -v snakemake > /dev/null; then
  echo "SKIPPED: snakemake is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
# The Python that Snakemake runs on has numpy (the table's module needs it).
PY=$(sed -n '1s/^#! *//p' "$(command -v snakemake)" | awk '{print $1}')
[ -x "$PY" ] || PY=python3

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorn-cohort.XXXXXX")
_cohort_cleanup() {
  local rc=$?
  if [ "$rc" -eq 0 ] && [ "${KEEP_WORK:-0}" != 1 ]; then rm -rf "$WORK"; else echo "work folder kept: $WORK" >&2; fi
}
trap _cohort_cleanup EXIT

# run_workflow LOG [KEY=VALUE...] ARGS...: Snakemake in $WORK with the workflow and this
# build's vorn-cli; KEY=VALUE words right after LOG are more config items.
run_workflow() {
  local log=$1; shift
  if ! (cd "$WORK" && CI=true snakemake -s "$WORKFLOW/Snakefile" --config "vorn_cli=$VORN_CLI" "$@") > "$log" 2>&1; then
    echo "snakemake $* failed; its output:" >&2
    tail -60 "$log" >&2
    return 1
  fi
}
