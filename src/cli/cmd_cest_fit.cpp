// vorn-cli cest-fit: the dialog's "Do fit" on the Z-spectrum of one pixel or of an
// elliptic region drawn on the first dynamic of a slice.

#include <cstdio>

#include "app/cest_fit_csv.h"
#include "cli/cest_protocol_options.h"
#include "cli/cest_settings_options.h"
#include "cest/cest_analysis.h"
#include "cest/lorentz_model.h"
#include "app/view_sessions.h"
#include "cli/cli.h"
#include "viewer/roi.h"
#include "viewer/view_mapping.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli cest-fit SERIES.img (--pixel SLICE ROW COLUMN | --ellipse SLICE X0 Y0 X1 Y1)\n"
    "                         [--components FILE.ini] [--range START END] [--no-freq-corr]\n"
    "                         [--b0-start fixed|minimum]\n"
    "                         [--offsets FILE] [--fit-range A B] [--m0 mean] [--csv FILE]\n\n"
    "Builds the Z-spectrum of one pixel, or the mean signal per dynamic of the ellipse\n"
    "inscribed in columns X0 ... X1-1 and rows Y0 ... Y1-1 of the slice's first dynamic\n"
    "(image coordinates, zero values left out), fits the Lorentzian components to it as\n"
    "\"Do fit\" does and prints the sum of squares and the results text.\n\n"
    "  --components FILE  component settings (default: Cest.ini beside the program)\n"
    "  --range START END  frequency range of dynamics 1 ... D-1 in ppm (default: the file's)\n"
    "  --no-freq-corr     no frequency correction before the fit\n"
    "  --b0-start MODE    start of the frequency correction's six-line fit: fixed (default)\n"
    "                     or minimum (also from the spectrum's minimum, the better fit wins;\n"
    "                     finds B0 shifts of half a ppm and more)\n"
    "  --offsets FILE     offset list: one line per dynamic, an offset in ppm or M0\n"
    "                     (default: SERIES.offsets when it exists, else dynamic 0 is S0\n"
    "                     and dynamics 1 ... D-1 lie evenly over the range)\n"
    "  --fit-range A B    fit only the offsets from A to B ppm\n"
    "  --m0 mean          normalise by the mean of the M0 images instead of the M0\n"
    "                     interpolated between the images around each offset\n"
    "  --csv FILE         also write the spectrum, the fitted model, each component's\n"
    "                     curve and the parameters with all digits as CSV\n";

int run(const std::vector<std::string>& args) {
  CestSettingsOptions settings;
  CestProtocolOptions protocol;
  std::string csvPath;
  bool havePixel = false, haveEllipse = false;
  int slice = 0, row = 0, column = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  const std::string seriesPath = scanSingleArg(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "--pixel") {
      slice = in.intValue(opt);
      row = in.intValue(opt);
      column = in.intValue(opt);
      havePixel = true;
    } else if (opt == "--ellipse") {
      slice = in.intValue(opt);
      x0 = in.intValue(opt);
      y0 = in.intValue(opt);
      x1 = in.intValue(opt);
      y1 = in.intValue(opt);
      haveEllipse = true;
    } else if (opt == "--csv") {
      csvPath = in.value(opt);
      if (csvPath.empty()) throw UsageError("--csv needs a file name");
    } else {
      return settings.take(opt, in) || protocol.take(opt, in);
    }
    return true;
  });
  if (seriesPath.empty()) throw UsageError("expected a series file");
  if (havePixel == haveEllipse) throw UsageError("expected either --pixel or --ellipse");

  const Series series = loadSeries(seriesPath);
  CestAnalysis analysis;
  settings.applyTo(analysis);
  if (Status st = checkMapRun(&series, analysis.componentCount); !st) throw Failure(st.message);
  if (slice < 0 || slice >= series.sliceCount) throw Failure("slice outside the series");
  protocol.applyTo(analysis, seriesPath, series);
  SpectrumPick pick;
  pick.slice = slice;
  if (havePixel) pick.pixel = WindowPoint{column, row};
  else pick.ellipse = std::pair(WindowPoint{x0, y0}, WindowPoint{x1, y1});
  const Expected<SpectrumFit> fit = fitPickedSpectrum(analysis, series, pick);
  if (!fit) throw Failure(fit.message());
  if (!csvPath.empty()) writeTextFile(csvPath, fitCsvText(analysis));
  std::printf("%s\n%s", fitSummaryText(fit->sumOfSquares).c_str(),
              fitResultText(analysis, fit->params.data(), fit->componentCount).c_str());
  return 0;
}

const CliRegistration reg({"cest-fit", "fit the Lorentzian components to one pixel or region", kUsage, run});

}  // namespace
}  // namespace vorn::cli
