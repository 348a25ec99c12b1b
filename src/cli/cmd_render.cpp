// vorn-cli render: writes the picture a series view would paint, as a PNG file.

#include <cstdio>
#include <optional>

#include "app/view_sessions.h"
#include "cli/cli.h"
#include "viewer/view_state.h"

#ifdef VORN_HAVE_PAINT
#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "paint/view_painter.h"
#include "series/atomic_file.h"
#endif

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli render SERIES.img OUT.png [options]\n\n"
    "Writes exactly what a view of the series paints: the mosaic coloured through the\n"
    "display window and colour table, stretched to trunc(zoom*1024) x trunc(zoom*768)\n"
    "pixels, with the chosen overlays. Without --first, --columns, --rows, --window and\n"
    "--table the series' stored display state is used, as when it is opened.\n\n"
    "Options:\n"
    "  --first K        index of the image in the upper left tile\n"
    "  --columns C      tiles per row (1 ... 1024)\n"
    "  --rows R         tile rows (1 ... 768)\n"
    "  --window L U     display window, lower and upper value (-32768 ... 32767)\n"
    "  --table T        colour table 1 grayscale, 2 NIH, 3 hotiron, 4 bluered, 5 spectrum\n"
    "  --zoom Z         zoom factor, 0 < Z <= 8 (default 1)\n"
    "  --info           draw the header text\n"
    "  --colourbar      draw the colour bar with its labels\n"
    "  --no-numbers     leave out the image numbers (drawn by default)\n";

struct RenderOptions {
  std::optional<int> first, columns, rows, table;
  std::optional<std::pair<int, int>> window;
  float zoom = 1.0f;
  bool info = false;
  bool colourBar = false;
  bool numbers = true;
};

int16_t windowValue(ArgReader& in, const std::string& option) {
  const int v = in.intValue(option);
  if (v < -32768 || v > 32767) throw UsageError(option + ": out of range: " + std::to_string(v));
  return int16_t(v);
}

int run(const std::vector<std::string>& args) {
  RenderOptions o;
  // This command words an unknown option "unknown option: X", so it throws that itself.
  const std::vector<std::string> positional = scanArgs(args, [&](const std::string& opt, ArgReader& in) {
    if (opt == "--first") {
      o.first = in.intValue(opt);
      if (*o.first < 0) throw UsageError("--first must be 0 or more");
    } else if (opt == "--columns") {
      o.columns = in.intValue(opt);
      if (*o.columns < 1 || *o.columns > kCanvasWidth) throw UsageError("--columns must be 1 ... 1024");
    } else if (opt == "--rows") {
      o.rows = in.intValue(opt);
      if (*o.rows < 1 || *o.rows > kCanvasHeight) throw UsageError("--rows must be 1 ... 768");
    } else if (opt == "--window") {
      const int16_t lower = windowValue(in, opt);
      const int16_t upper = windowValue(in, opt);
      o.window = std::pair<int, int>(lower, upper);
    } else if (opt == "--table") {
      o.table = in.intValue(opt);
      if (*o.table < 1 || *o.table > 5) throw UsageError("--table must be 1 ... 5");
    } else if (opt == "--zoom") {
      const double z = in.doubleValue(opt);
      if (!(z > 0.0 && z <= 8.0)) throw UsageError("--zoom must be above 0 and at most 8");
      o.zoom = float(z);
    } else if (opt == "--info") {
      o.info = true;
    } else if (opt == "--colourbar") {
      o.colourBar = true;
    } else if (opt == "--no-numbers") {
      o.numbers = false;
    } else {
      throw UsageError("unknown option: " + opt);
    }
    return true;
  });
  if (positional.size() != 2) throw UsageError("expected a series file and an output file");
  if (paintedSize(o.zoom).width < 1 || paintedSize(o.zoom).height < 1)
    throw UsageError("--zoom too small for a picture");

#ifndef VORN_HAVE_PAINT
  throw Failure("this vorn-cli was built without the painter (Qt 6 Gui)");
#else
  Series doc = loadSeries(positional[0]);
  // Open the series as a new view would, with the requested state.
  ViewRequest request;
  request.firstImage = o.first;
  request.mosaicColumns = o.columns;
  request.mosaicRows = o.rows;
  request.colourTableIndex = o.table;
  if (o.window) request.window = std::pair<int16_t, int16_t>(int16_t(o.window->first), int16_t(o.window->second));
  request.zoomFactor = o.zoom;
  request.imageInfoShown = o.info;
  request.colourBarShown = o.colourBar;
  request.imageNumbersShown = o.numbers;
  const ViewState view = viewForRequest(doc, request);

  const QImage image = renderViewImage(sceneFor(view, doc));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw Failure("Cannot encode the picture as PNG");
  const Status st = writeFileAtomically(positional[1], bytes.constData(), std::size_t(bytes.size()));
  if (!st) throw Failure(st.message);
  return 0;
#endif
}

const CliRegistration reg({"render", "write the picture of a series view as a PNG file", kUsage, run});

}  // namespace
}  // namespace vorn::cli
