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
"$cli" cest-maps "$out/sample.img" --components "$out/sample-components.ini" --range -5 5 --nifti >"$out/maps.txt"
cat "$out/maps.txt"
echo
echo "== A figure of the maps: amplitudes of the five pools (slice 0), then the fit's quality"
figures=1
"$cli" figure "$out/sample-amplitudes.png" --title "CEST sample: pool amplitudes (1 - I/I0), slice 0" --columns 5 \
  --mask "$out/sample---water-ampl.img" "$out/sample---water-ampl.img" --images 0 "$out/sample---amide-ampl.img" --images 0 \
  "$out/sample---amine-ampl.img" --images 0 "$out/sample---NOE-ampl.img" --images 0 \
  "$out/sample---MT-ampl.img" --images 0 || figures=0
if [ "$figures" = 1 ]; then
  # The float NIfTI maps of the same run: full precision, pixels not fitted grey.
  "$cli" figure "$out/sample-fit.png" --title "CEST sample: B0 and fit quality, slice 0 (float maps)" --columns 4 \
    "$out/sample---B0shift.nii.gz" --images 0 --label "B0 shift found [ppm]" --table 4 \
    "$out/sample---MT-width.nii.gz" --images 0 --label "MT width [ppm]" \
    "$out/sample---SumS.nii.gz" --images 0 --label "sum of squares" \
    "$out/sample---amide-ampl.nii.gz" --images 0 --label "amide amplitude"
else
  echo "(no figures: vorn-cli figure is not available in this build)"
fi
echo
echo "== The fit of one pixel of the grey-matter disc, as stored in the results file"
"$cli" cest-show "$out/sample---res.cfl" "$out/sample.img" --pixel 0 19 19 | head -6
echo
echo "== An uneven protocol from NIfTI: far reference offsets, 5 interleaved M0 images with"
echo "   a 3 % signal drift, a measured B0 map; float NIfTI maps and a figure"
"$cli" make-sample "$out/uneven.img" --uneven --drift 0.03 --slices 1 >/dev/null
"$cli" export-nifti "$out/uneven.img" "$out/scan.nii"
"$cli" import-nifti "$out/scan.nii" --offsets "$out/uneven.offsets"
"$cli" cest-maps "$out/scan-vorn.img" --components "$out/uneven-components.ini" \
  --b0-map "$out/uneven-b0.nii.gz" --nifti | grep -c . | sed 's/$/ map files written (series, NIfTI, results)/'
if [ "$figures" = 1 ]; then
  # The float NIfTI maps: full precision, not-fitted pixels (NaN) grey.
  "$cli" figure "$out/scan-vorn-maps.png" --columns 3 \
    --title "Uneven protocol: far offsets, 5 M0 (drift corrected), measured B0" \
    "$out/scan-vorn---amide-ampl.nii.gz" "$out/scan-vorn---NOE-ampl.nii.gz" "$out/scan-vorn---MT-ampl.nii.gz" \
    "$out/scan-vorn---MT-width.nii.gz" --label "MT width [ppm]" "$out/scan-vorn---SumS.nii.gz" \
    --label "sum of squares" "$out/scan-vorn---B0shift.nii.gz" --label "B0 shift used [ppm]" --table 4
fi
echo
echo "== A standard protocol from the scanner: APTw + WASABI of one object (one B0 field),"
echo "   through DICOM with their protocol files, WASABI B0/rB1, MTRasym with the WASABI B0"
std="$out/standard"
mkdir -p "$std"
"$cli" make-sample "$std/aptw.img" --protocol aptw --matrix 64 --slices 1 >/dev/null
"$cli" make-sample "$std/wasabi.img" --protocol wasabi --matrix 64 --slices 1 --b0-map "$std/aptw-b0.nii.gz" >/dev/null
"$cli" dicom-export "$std/aptw.img" "$std/dicom" --description "APTw" --series-number 1001 >/dev/null
"$cli" dicom-export "$std/wasabi.img" "$std/dicom" --description "WASABI" --series-number 1002 >/dev/null
# The two series by their numbers: dicom-list prints "KEY  series NUMBER  ...".
for scan in aptw:1001 wasabi:1002; do
  name=${scan%:*}
  key=$("$cli" dicom-list "$std/dicom" 2>/dev/null | awk -v n="${scan#*:}" '$2 == "series" && $3 == n {print $1}')
  "$cli" dicom-import "$std/dicom" "$key" -o "$std/$name-scan.img" --offsets "$std/$name.seq"
done
"$cli" wasabi "$std/wasabi-scan.img"
"$cli" cest-asym "$std/aptw-scan.img" --at 3.5 --b0-map "$std/wasabi-scan---wasabi-B0.nii.gz"
if [ "$figures" = 1 ]; then
  "$cli" figure "$std/aptw-wasabi.png" --columns 3 \
    --title "APTw + WASABI from DICOM: MTRasym after the WASABI B0 correction" \
    "$std/aptw-scan---MTRasym_3.5ppm.nii.gz" --label "MTRasym at 3.5 ppm" --table 4 --window -0.1 0.1 \
    "$std/wasabi-scan---wasabi-B0.nii.gz" --label "WASABI B0 shift [ppm]" --table 4 --window -0.75 0.75 \
    "$std/wasabi-scan---wasabi-rB1.nii.gz" --label "WASABI relative B1" --window 0.6 1.4
fi
echo
echo "The maps, the results files and the figures are in $out"
