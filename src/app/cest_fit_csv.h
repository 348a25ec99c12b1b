#pragma once
// The fit of the analysis as full-precision text (comma-separated): the spectrum as it
// was fitted (offsets after any frequency correction, Z = 1 - I/I0), the fitted model and
// each component's curve at every offset, then the fitted parameters and the sum of
// squares. Numbers carry all digits ("%.17g"), so the file reproduces the fit exactly.

#include <string>

#include "cest/cest_analysis.h"

namespace vorn {

// After a fit (fitSpectrum): the analysis' spectrum and its table's fitted values.
std::string fitCsvText(const CestAnalysis& analysis);

}  // namespace vorn
