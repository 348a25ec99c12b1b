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

MapOutputReport writeNiftiMaps(const Series& source, const std::string& sourcePath, const ComponentTable& table,
                               const MapRunResult& result);

// One map of N*N*S values (slice, row, column; NaN where not fitted) as the float NIfTI
// file of `output` (not per component) beside the source, in the geometry and placement
// of the maps above; returns its path or the failure.
Expected<std::string> writeNiftiMap(const Series& source, const std::string& sourcePath, MapOutput output,
                                    int32_t matrixSize, int32_t sliceCount, const std::vector<double>& values);

// A B0 map in ppm for the N*N*S pixels of `series`: a series file (".img": the first
// dynamic of every slice, stored as the frequency maps store ppm) or a NIfTI
// volume (the import's placement; pixels outside its image are NaN). Refused when the
// matrix or the slices differ.
Expected<std::vector<double>> readB0Map(const std::string& path, const Series& series);

}  // namespace vorn
