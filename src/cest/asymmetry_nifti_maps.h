#pragma once
// The MTRasym and Z maps of a CEST series as float NIfTI-1 files beside it (names in
// cest/asymmetry_maps.h): per chosen offset the MTRasym map and the corrected Z maps at
// -a and +a, the spline's B0 shift when the spline estimated it, and the 4-D B0-corrected
// Z stack on the protocol's saturated offsets (one volume per offset, in acquisition
// order). NaN where a pixel was left out; geometry as for the other CEST maps.

#include <string>

#include "cest/asymmetry_maps.h"
#include "cest/cest_maps.h"
#include "series/series.h"

namespace vorn {

// Writes every map; a failed file does not stop the others.
MapOutputReport writeAsymmetryMaps(const Series& source, const std::string& sourcePath, const AsymmetryResult& result,
                                   bool splineShift);

}  // namespace vorn
