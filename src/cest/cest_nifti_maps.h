#pragma once
// The maps of a CEST run as float NIfTI-1 files (gzipped) beside the source series, named
// as niftiMapNames says (map_outputs.h): amplitude, frequency and width per component,
// the sum of squares, the asymmetries (one volume per component), plus the shift
// subtracted from each pixel's offsets (ppm) and the solver's stop code of each pixel's
// fit. Values at full precision in their own units (ppm, Z); NaN in pixels that were not
// fitted. Voxel size and orientation come from the series header, or from the NIfTI file
// the series was imported from when it lies beside it (the maps then have its image size).
// B0 maps come in here too: a NIfTI volume or a series in ppm on the series' pixels.

#include <string>
#include <vector>

#include "cest/cest_maps.h"
#include "cest/map_outputs.h"
#include "io/nifti/float_nifti.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

// Writes every NIfTI map; a failed file does not stop the others.
// The geometry and placement of NIfTI maps of a series: from the imported NIfTI file
// beside it when its size matches, otherwise the series' own voxel size on its square.
void mapGeometry(const Series& source, const std::string& sourcePath, int32_t n, int32_t slices,
                 NiftiGeometry& geometry, NiftiPlacement& placement);

// Where the NIfTI maps of a series go: the maps' matrix N and slices, with the geometry
// and placement mapGeometry gives them.
struct MapVolumeFrame {
  int32_t matrixSize = 0;
  int32_t sliceCount = 0;
  NiftiGeometry geometry;
  NiftiPlacement placement;
};
MapVolumeFrame mapVolumeFrame(const Series& source, const std::string& sourcePath, int32_t n, int32_t slices);

// Writes one float map of `volumes` volumes of the frame's slices, described as
// "vorn CEST map: WHAT"; value(volume, w) is the value of pixel w = slice*N*N + row*N +
// column of that volume (as a float, NaN where nothing was fitted).
template <class Value>
Status writeMapVolume(const std::string& path, const std::string& what, const MapVolumeFrame& frame, int volumes,
                      const Value& value) {
  const int32_t n = frame.matrixSize, slices = frame.sliceCount;
  const int64_t area = int64_t(n) * n;
  FloatVolume v;
  v.nx = frame.placement.nx;
  v.ny = frame.placement.ny;
  v.nz = slices;
  v.nt = volumes;
  v.geometry = frame.geometry;
  v.description = "vorn CEST map: " + what;
  v.intentName = what.substr(0, 15);
  v.voxels = toNiftiOrder(volumes * slices, n, frame.placement, [&](int32_t image, int32_t row, int32_t column) {
    const int32_t volume = image / slices;
    const int64_t w = int64_t(image % slices) * area + int64_t(row) * n + column;
    return float(value(volume, w));
  });
  return writeFloatNifti(path, v);
}

// The acquired image within the squared images of the series saved at `sourcePath`, as
// the maps' placement knows it (the imported NIfTI beside it, or the DICOM record);
// empty when the series is its own square.
AcquiredArea acquiredArea(const Series& source, const std::string& sourcePath);

MapOutputReport writeNiftiMaps(const Series& source, const std::string& sourcePath, const ComponentTable& table,
                               const MapRunResult& result);

// One map of N*N*S values (slice, row, column; NaN where not fitted) as the float NIfTI
// file of `output` (not per component) beside the source, in the geometry and placement
// of the maps above; returns its path or the failure.
Expected<std::string> writeNiftiMap(const Series& source, const std::string& sourcePath, MapOutput output,
                                    int32_t matrixSize, int32_t sliceCount, const std::vector<double>& values);

// A B0 map in ppm for the N*N*S pixels of `series` (saved at `seriesPath`): a series
// file (".img": the first dynamic of every slice, stored as the frequency maps store ppm)
// or a NIfTI volume in the maps' matrix (the acquired one of an imported series, or the
// full square) and placement; pixels outside its image are NaN, NaN voxels stay NaN.
// Refused when the matrix (both dimensions) or the slices differ.
Expected<std::vector<double>> readB0Map(const std::string& path, const Series& series, const std::string& seriesPath);

// The pixels to fit from a NIfTI mask in the maps' matrix and placement, as readB0Map
// takes a NIfTI B0 map: N*N*S flags, 1 where the mask is non-zero, 0 where it is zero,
// NaN or outside its image.
Expected<std::vector<uint8_t>> readFitMask(const std::string& path, const Series& series,
                                           const std::string& seriesPath);

}  // namespace vorn
