#pragma once
// The outputs of a WASABI run beside the source series (names in cest/map_outputs.h): the
// float NIfTI maps of B0 (ppm), rB1, c, d and the sum of squares, NaN where not fitted,
// in the geometry of the series' maps, and the 16-bit series of B0 (ppm × 1000, the form
// a B0 map series takes) and rB1 (× 1000) that the desktop program opens.

#include <string>

#include "cest/cest_maps.h"
#include "cest/wasabi.h"
#include "series/series.h"

namespace vorn {

// Writes every output; a failed file does not stop the others.
MapOutputReport writeWasabiOutputs(const Series& source, const std::string& sourcePath, const WasabiMaps& maps);

}  // namespace vorn
