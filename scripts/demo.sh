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

echo
echo "== CEST maps of the sample with its components (per-pixel frequency correction on)"
"$cli" cest-maps "$out/sample.img" --components "$out/sample-components.ini" --range -5 5 >"$out/maps.txt"
cat "$out/maps.txt"
echo
echo "== Pictures of the amplitude maps (both slices side by side, NIH colour table)"
for map in "$out"/sample---*-ampl.img; do
  png="${map%.img}.png"
  # Amplitudes are stored x 1000: water near 800, the small pools below 200.
  window=(--window 0 200)
  case "$map" in *---water-ampl.img) window=(--window 0 1000) ;; esac
  if "$cli" render "$map" "$png" --columns 2 --rows 1 "${window[@]}" >/dev/null 2>&1; then
    echo "$png"
  else
    echo "(no picture of $map: vorn-cli render is not available in this build)"
  fi
done
echo
echo "== The fit of one pixel of the grey-matter disc, as stored in the results file"
"$cli" cest-show "$out/sample---res.cfl" "$out/sample.img" --pixel 0 19 19 | head -6
echo
echo "The maps, the results file and their pictures are in $out"
