// Fuzz harness: a CEST component settings file ("Load comp.", Cest.ini) and a fit with
// what it holds. The input is the whole file. The settings read are saved and read back,
// then the table fits a fixed 21-point Z-spectrum as "Do fit" does (with the frequency
// correction on), so the file's count, range, guesses and bounds reach the solver.

#include <cmath>

#include "app/cest_dialog_state.h"
#include "cest/components.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace vorn;
  using namespace vorn::fuzz;
  const std::string path = scratchFile("components.ini");
  writeFile(path, data, size);
  CestDialogState analysis;
  if (const Status st = analysis.readComponents(path); !st) {
    note("  refused: %s", st.message.c_str());
    return 0;
  }

  // Save comp. and Load comp. again.
  const std::string saved = scratchFile("saved.ini");
  if (!analysis.writeComponents(saved)) fail("read settings could not be saved");
  CestAnalysis reread;
  if (!reread.readComponents(saved)) fail("saved settings could not be read");
  if (reread.componentCount != analysis.componentCount) fail("the component count changed on saving");

  // A spectrum of 21 dynamics: S0 then 20 offsets with a water-like dip.
  analysis.dynamicCount = 21;
  analysis.roiSignal[0] = 1000;
  for (int k = 1; k < 21; ++k) {
    const double x = -5.0 + 0.5 * (k - 1);
    analysis.roiSignal[std::size_t(k)] = int32_t(1000.0 - 900.0 / (1.0 + x * x) - 30.0 / (1.0 + (x - 2.0) * (x - 2.0)));
  }
  if (!analysis.computeZSpectrum()) return 0;
  analysis.showComponents = 1;
  const Status fit = analysis.doFit();
  note("  %d components, fit: %s", analysis.componentCount, fit ? analysis.fitSummary.c_str() : fit.message.c_str());
  return 0;
}
