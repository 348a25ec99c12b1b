// vorn-cli render: writes the picture a series view would paint, as a PNG file.

#include <cstdio>
#include <memory>
#include <optional>

#include "app/view_sessions.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "viewer/view_state.h"

#ifdef VORN_HAVE_PAINT
#include "paint/picture_files.h"
#endif

namespace vorn::cli {
namespace {

// Absent optionals leave the series' stored display state in place, as the help describes. zoom
// defaults to 1 and the image numbers are drawn unless turned off.
struct RenderOptions {
  std::string series, output;
  std::optional<int> first, columns, rows, table;
  std::optional<std::pair<int, int>> window;
  double zoom = 1.0;
  bool info = false;
  bool colourBar = false;
  bool numbers = true;
};

int runRender(const RenderOptions& o) {
  if (o.series.empty() || o.output.empty()) throw UsageError("expected a series file and an output file");
  // Converted once, so the size check and the view request use the same float value.
  const float zoom = float(o.zoom);
  // Checked before the series is loaded. The help gives the size as trunc(zoom*1024) by
  // trunc(zoom*768), so zoom 0.0005 yields 0.512, which truncates to width 0 and is rejected.
  if (paintedSize(zoom).width < 1 || paintedSize(zoom).height < 1) throw UsageError("--zoom too small for a picture");

#ifndef VORN_HAVE_PAINT
  // In a build without the painter, every call that passes the checks above ends here.
  throw Failure("this vorn-cli was built without the painter (Qt 6 Gui)");
#else
  Series doc = loadSeries(o.series);
  // Open the series as a new view would, with the requested state.
  ViewRequest request;
  request.firstImage = o.first;
  request.mosaicColumns = o.columns;
  request.mosaicRows = o.rows;
  request.colourTableIndex = o.table;
  // Both ends are bounded to -32768 ... 32767 by the --window option, so the casts to int16_t keep
  // their values.
  if (o.window) request.window = std::pair<int16_t, int16_t>(int16_t(o.window->first), int16_t(o.window->second));
  request.zoomFactor = zoom;
  request.imageInfoShown = o.info;
  request.colourBarShown = o.colourBar;
  request.imageNumbersShown = o.numbers;
  const ViewState view = viewForRequest(doc, request);

  if (const Status st = writeViewPng(o.output, view, doc); !st) throw Failure(st.message);
  return 0;
#endif
}

}  // namespace

void addRenderCommand(CommandTable& table) {
  Subcommand& c = table.add("render", "write the picture of a series view as a PNG file",
                            "Writes exactly what a view of the series paints: the mosaic coloured through the\n"
                            "display window and colour table, stretched to trunc(zoom*1024) x trunc(zoom*768)\n"
                            "pixels, with the chosen overlays. Without --first, --columns, --rows, --window and\n"
                            "--table the series' stored display state is used, as when it is opened.");
  auto o = std::make_shared<RenderOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->series);
  addArgument(app, "OUT.png", o->output);
  addInt(app, "--first", "K", "index of the image in the upper left tile", Bounds::atLeast(0), o->first);
  addInt(app, "--columns", "C", "tiles per row", Bounds::closed(1, kCanvasWidth), o->columns);
  addInt(app, "--rows", "R", "tile rows", Bounds::closed(1, kCanvasHeight), o->rows);
  addInts(app, "--window", "L U", "display window, lower and upper value", Bounds::closed(-32768, 32767),
          [o](const std::vector<int>& v) { o->window = std::pair<int, int>(v[0], v[1]); });
  addInt(app, "--table", "T", "colour table 1 grayscale, 2 NIH, 3 hotiron, 4 bluered, 5 spectrum", Bounds::closed(1, 5),
         o->table);
  addNumber(app, "--zoom", "Z", "zoom factor", Bounds::aboveAtMost(0, 8), "1", o->zoom);
  addFlag(app, "--info", "draw the header text", o->info);
  addFlag(app, "--colourbar", "draw the colour bar with its labels", o->colourBar);
  // Only clears numbers, which are drawn by default.
  addFlag(app, "--no-numbers", "leave out the image numbers (drawn by default)", [o] { o->numbers = false; });
  c.run = [o] { return runRender(*o); };
}

}  // namespace vorn::cli
