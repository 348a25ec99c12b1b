// vorn-cli cest-show: the stored fit of one pixel from a results file, as the Y key of
// the CEST dialog shows it.

#include <cstdio>
#include <memory>

#include "cest/cest_analysis.h"
#include "cest/lorentz_model.h"
#include "app/view_sessions.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// Filled from the two positional arguments and from --pixel, which c.needed makes required.
struct CestShowOptions {
  std::string resultsPath, seriesPath;
  int slice = 0, row = 0, column = 0;
};

int runCestShow(const CestShowOptions& o) {
  if (o.resultsPath.empty() || o.seriesPath.empty()) throw UsageError("expected a results file and a series file");
  // files[0] is the results file and files[1] is the series.
  const std::vector<std::string> files = {o.resultsPath, o.seriesPath};
  const int slice = o.slice, row = o.row, column = o.column;

  const Series series = loadSeries(files[1]);
  CestAnalysis analysis;
  // Names and guesses as the dialog has them when it opens: from Cest.ini.
  if (!readComponentsFile(cestIniPath(currentProgramPath()), analysis))
    std::fprintf(stderr, "%s\n", kCestIniMissing);
  // Reads the stored fit of the pixel from the results file and checks it against the series; an
  // error ends the command with the message.
  const Expected<StoredFit> stored = showStoredFit(analysis, series, files[0], slice, row, column);
  if (!stored) throw Failure(stored.message());
  std::printf("%s\n%s", fitSummaryText(stored->sumOfSquares).c_str(),
              fitResultText(analysis, stored->params.data(), stored->componentCount).c_str());
  // There is one spectral point fewer than dynamics. For example, a series with 51 dynamics prints
  // 50 lines.
  const int points = series.dynamicCount - 1;
  // The array holds three parameters per component, sized for the largest component count.
  double params[3 * kMaxComponents];
  const int c = analysis.componentCount;
  analysis.startingPoint(c, params);  // the stored parameters, just taken into the table
  for (int i = 0; i < points; ++i) {
    const double x = analysis.spectrumOffsets[i];
    // Prints one line per point with offset, stored Z value and model value, each with six
    // decimals and tab-separated.
    std::printf("%.6f\t%.6f\t%.6f\n", x, analysis.spectrumValues[i], lorentzModel(params, c, x));
  }
  return 0;
}

}  // namespace

void addCestShowCommand(CommandTable& table) {
  Subcommand& c = table.add(
      "cest-show", "print the stored fit of one pixel from a results file",
      "Reads the results file of a map run on SERIES.img (whose matrix, slices and\n"
      "dynamics it must match) and prints the stored fit of the pixel: the sum of squares,\n"
      "the results text, then one line per spectral point with the stored offset, the\n"
      "stored Z value (1 - I/I0) and the fitted model, tab-separated. Component names come\n"
      "from Cest.ini beside the program, as in the dialog.");
  auto o = std::make_shared<CestShowOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "RESULTS.cfl", o->resultsPath);
  addArgument(app, "SERIES.img", o->seriesPath);
  // Registered in c.needed, so the command requires --pixel.
  c.needed.push_back(addInts(app, "--pixel", "SLICE ROW COLUMN", "the pixel whose fit is shown", Bounds::any(),
                             [o](const std::vector<int>& v) {
                               o->slice = v[0];
                               o->row = v[1];
                               o->column = v[2];
                             }));
  c.run = [o] { return runCestShow(*o); };
}

}  // namespace vorn::cli
