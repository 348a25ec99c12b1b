#!/usr/bin/env bash
# The main job on the embedded sample: write the synthetic CEST series and show it.
set -euo pipefail
build=${1:-build}
cli="$build/bin/vorn-cli"
out="$build/demo"
mkdir -p "$out"

echo "== Writing the sample CEST series"
"$cli" make-sample "$out/sample.img"
echo
echo "== vorn-cli info $out/sample.img"
"$cli" info "$out/sample.img"
