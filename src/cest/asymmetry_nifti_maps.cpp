/*
 * Writes the maps of an asymmetry run as float NIfTI volumes. File names come from
 * asymmetryOutputNames for the source path and the chosen offsets, and the shared geometry comes
 * from mapVolumeFrame. Each file goes through writeMapVolume with a reader that picks one voxel of
 * one volume. A written path goes into report.written and a failure's message into
 * report.messages, so the loop carries on past a failed file.
 */
#include "cest/asymmetry_nifti_maps.h"

#include "cest/cest_nifti_maps.h"
#include "cest/map_outputs.h"
#include "io/nifti/float_nifti.h"

namespace vorn {

MapOutputReport writeAsymmetryMaps(const Series& source, const std::string& sourcePath, const AsymmetryResult& r,
                                   bool splineShift) {
  MapOutputReport report;
  const AsymmetryOutputNames names = asymmetryOutputNames(sourcePath, r.at);
  const int32_t n = r.matrixSize, slices = r.sliceCount;
  const int64_t count = r.pixelCount();
  const MapVolumeFrame frame = mapVolumeFrame(source, sourcePath, n, slices);

  // `volumes` volumes of S slices, volume v taken from block v of `values`.
  auto write = [&](const std::string& path, const std::string& what, const auto& values, int volumes) {
    const Status st = writeMapVolume(path, what, frame, volumes, [&](int32_t volume, int64_t w) {
      // `values` holds whole volumes back to back: voxel w of volume v is element v*count + w. For
      // example, with count 4096, voxel 10 of volume 2 is element 8202.
      return float(values[std::size_t(int64_t(volume) * count + w)]);
    });
    if (st)
      report.written.push_back(path);
    else
      report.messages.push_back(st.message);
  };
  // Copies the j-th stretch of `size` values; j 1 and size 4096 give elements 4096 to 8191. `all`
  // must hold at least (j+1)*size values.
  auto block = [](const std::vector<float>& all, std::size_t j, int64_t size) {
    return std::vector<float>(all.begin() + std::ptrdiff_t(j * size), all.begin() + std::ptrdiff_t((j + 1) * size));
  };

  // Descriptions from the table of map outputs, per offset with the offset in ppm.
  auto described = [](MapOutput output, double ppm) {
    return std::string(mapOutputInfo(output).niftiDescription) + " " + offsetNameText(ppm) + " ppm";
  };
  for (std::size_t j = 0; j < r.at.size(); ++j) {
    write(names.mtrAsym[j], described(MapOutput::MTRasym, r.at[j]), block(r.mtrAsym, j, count), 1);
    // The negative Z map is described with -a, so its description carries the sign of its offset.
    write(names.zNegative[j], described(MapOutput::OffsetZ, -r.at[j]), block(r.zNegative, j, count), 1);
    write(names.zPositive[j], described(MapOutput::OffsetZ, r.at[j]), block(r.zPositive, j, count), 1);
  }
  if (splineShift) write(names.b0Spline, mapOutputInfo(MapOutput::B0Spline).niftiDescription, r.b0, 1);
  // One volume per protocol point, so zCorrected must hold pointOffsets.size() blocks of count
  // values each.
  write(names.zCorrected, mapOutputInfo(MapOutput::CorrectedZ).niftiDescription, r.zCorrected,
        int(r.pointOffsets.size()));
  return report;
}

}  // namespace vorn
