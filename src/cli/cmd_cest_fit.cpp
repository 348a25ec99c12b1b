// vorn-cli cest-fit: the dialog's "Do fit" on the Z-spectrum of one pixel or of an
// elliptic region drawn on the first dynamic of a slice.

#include <cstdio>
#include <memory>

#include "app/cest_fit_csv.h"
#include "cli/cest_protocol_options.h"
#include "cli/cest_settings_options.h"
#include "cest/cest_analysis.h"
#include "cest/lorentz_model.h"
#include "app/view_sessions.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "viewer/roi.h"
#include "viewer/view_mapping.h"

namespace vorn::cli {
namespace {

struct CestFitOptions {
  std::string seriesPath;
  CestSettingsOptions settings;
  CestProtocolOptions protocol;
  std::string csvPath;
  bool havePixel = false, haveEllipse = false;
  // slice is written by whichever of --pixel or --ellipse was given; row and column matter only
  // with --pixel, and x0, y0, x1 and y1 only with --ellipse.
  int slice = 0, row = 0, column = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Checks the usage first, then loads the series and builds the analysis. It fits the picked
// spectrum and writes the optional CSV only after the fit succeeds. A failed fit therefore writes
// no file.
int runCestFit(const CestFitOptions& o) {
  const std::string& seriesPath = o.seriesPath;
  const CestSettingsOptions& settings = o.settings;
  const CestProtocolOptions& protocol = o.protocol;
  const std::string& csvPath = o.csvPath;
  const bool havePixel = o.havePixel, haveEllipse = o.haveEllipse;
  const int slice = o.slice, row = o.row, column = o.column, x0 = o.x0, y0 = o.y0, x1 = o.x1, y1 = o.y1;
  if (seriesPath.empty()) throw UsageError("expected a series file");
  // Equal flags cover both wrong cases: neither option given, or both given.
  if (havePixel == haveEllipse) throw UsageError("expected either --pixel or --ellipse");

  const Series series = loadSeries(seriesPath);
  CestAnalysis analysis;
  // The settings go in before checkMapRun because that check reads analysis.componentCount, which
  // the settings set.
  settings.applyTo(analysis);
  if (Status st = checkMapRun(&series, analysis.componentCount); !st) throw Failure(st.message);
  // The slice comes from the command line with Bounds::any(), so this is the only range check on
  // it. Row, column and the ellipse corners are left to fitPickedSpectrum.
  if (slice < 0 || slice >= series.sliceCount) throw Failure("slice outside the series");
  // The protocol is applied after the series is loaded, since applyTo takes both the series path
  // and the series.
  protocol.applyTo(analysis, seriesPath, series);
  SpectrumPick pick;
  pick.slice = slice;
  // WindowPoint is built column first, so the command line's SLICE ROW COLUMN becomes the point
  // {column, row}.
  if (havePixel) pick.pixel = WindowPoint{column, row};
  else pick.ellipse = std::pair(WindowPoint{x0, y0}, WindowPoint{x1, y1});
  const Expected<SpectrumFit> fit = fitPickedSpectrum(analysis, series, pick);
  if (!fit) throw Failure(fit.message());
  // The CSV text is built from analysis rather than from fit. An empty --csv path skips it.
  if (!csvPath.empty()) writeTextFile(csvPath, fitCsvText(analysis));
  // The summary and the results text go to stdout. The results text gets the fitted parameters and
  // the component count that the fit returned.
  std::printf("%s\n%s", fitSummaryText(fit->sumOfSquares).c_str(),
              fitResultText(analysis, fit->params.data(), fit->componentCount).c_str());
  return 0;
}

}  // namespace

// The options live in a shared_ptr captured by every callback and by c.run, so they outlive this
// function until the command runs.
void addCestFitCommand(CommandTable& table) {
  Subcommand& c = table.add(
      "cest-fit", "fit the Lorentzian components to one pixel or region",
      "Builds the Z-spectrum of one pixel, or the mean signal per dynamic of the ellipse\n"
      "inscribed in columns X0 ... X1-1 and rows Y0 ... Y1-1 of the slice's first dynamic\n"
      "(image coordinates, zero values left out), fits the Lorentzian components to it as\n"
      "\"Do fit\" does and prints the sum of squares and the results text.");
  auto o = std::make_shared<CestFitOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->seriesPath);
  // The callback runs only when --pixel is given; it sets havePixel so runCestFit can tell which
  // pick was asked for.
  CLI::Option* pixel = addInts(app, "--pixel", "SLICE ROW COLUMN", "the spectrum of one pixel", Bounds::any(),
                               [o](const std::vector<int>& v) {
                                 o->slice = v[0];
                                 o->row = v[1];
                                 o->column = v[2];
                                 o->havePixel = true;
                               });
  CLI::Option* ellipse = addInts(app, "--ellipse", "SLICE X0 Y0 X1 Y1", "the mean spectrum of the ellipse",
                                 Bounds::any(), [o](const std::vector<int>& v) {
                                   o->slice = v[0];
                                   o->x0 = v[1];
                                   o->y0 = v[2];
                                   o->x1 = v[3];
                                   o->y1 = v[4];
                                   o->haveEllipse = true;
                                 });
  // Declares --pixel and --ellipse as alternatives to each other. runCestFit still throws when
  // neither or both were given.
  c.alternatives.push_back({{pixel, ellipse}, true});
  addText(app, "--csv", "FILE",
          "also write the spectrum, the fitted model, each component's curve and the parameters with all digits as CSV",
          o->csvPath, true);
  o->settings.declare(app);
  o->protocol.declare(app);
  c.run = [o] { return runCestFit(*o); };
}

}  // namespace vorn::cli
