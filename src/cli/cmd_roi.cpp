// vorn-cli roi: the statistics of a region of interest as a view draws them, and erasing
// inside or outside it.

#include <cstdio>
#include <memory>
#include <optional>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "viewer/roi.h"
#include "viewer/view_state.h"

namespace vorn::cli {
namespace {

// Window coordinates beyond this are far outside any view.
constexpr int kCoordinateLimit = 1000000;

// Parses with parseInt, then keeps values within ±1000000. Anything outside is a usage error
// naming the option.
int coordinate(const std::string& text, const std::string& option) {
  const int v = parseInt(text, option);
  if (v < -kCoordinateLimit || v > kCoordinateLimit) throw UsageError(option + ": coordinate out of range: " + text);
  return v;
}

// Splits at the first comma, so "10,20" gives the point (10, 20). A word without a comma is a
// usage error.
WindowPoint parseVertex(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw UsageError("--polygon: expected X,Y, got: " + text);
  return {coordinate(text.substr(0, comma), "--polygon"), coordinate(text.substr(comma + 1), "--polygon")};
}

struct RoiOptions {
  std::string series;
  std::optional<std::string> out;
  std::vector<std::string> ellipse, polygon;  // the words given
  // regions is set by the run lambda from the option counts. eraseOptions counts every erase flag,
  // and the last flag given sets erase.
  int regions = 0;                            // --ellipse and --polygon given
  std::optional<int> first, columns, rows;
  double zoomValue = 1.0;
  RoiEraseMode erase = RoiEraseMode::none;
  int eraseOptions = 0;
};

int runRoi(const RoiOptions& o) {
  const std::optional<std::string>& out = o.out;
  const std::optional<int>& first = o.first;
  const std::optional<int>& columns = o.columns;
  const std::optional<int>& rows = o.rows;
  const float zoom = float(o.zoomValue);
  const RoiEraseMode erase = o.erase;
  // More than one region or erase option is refused before any coordinate is parsed.
  if (o.regions > 1) throw UsageError("give one region");
  if (o.eraseOptions > 1) throw UsageError("give one erase option");
  std::optional<RoiRegion> region;
  WindowPoint release;
  if (!o.ellipse.empty()) {
    const std::string opt = "--ellipse";
    const int x0 = coordinate(o.ellipse[0], opt), y0 = coordinate(o.ellipse[1], opt);
    const int x1 = coordinate(o.ellipse[2], opt), y1 = coordinate(o.ellipse[3], opt);
    region = RoiRegion::ellipse({x0, y0}, {x1, y1});
    // The release point anchors the statistics text: the second corner for an ellipse and the last
    // vertex for a polygon.
    release = {x1, y1};
  } else if (!o.polygon.empty()) {
    std::vector<WindowPoint> vertices;
    for (const std::string& word : o.polygon) vertices.push_back(parseVertex(word));
    // Counted after all words are parsed. The option below accepts one word more than the limit,
    // so a list one too long reaches this message.
    if (vertices.size() > std::size_t(kMaxRoiVertices)) throw UsageError("--polygon: at most 10000 vertices");
    release = vertices.back();
    region = RoiRegion::polygon(vertices);
  }
  if (o.series.empty()) throw UsageError("expected a series file");
  if (!region) throw UsageError("expected --ellipse or --polygon");
  if (erase != RoiEraseMode::none && !out) throw UsageError("an erase option needs -o OUT.img");
  // Output and erasing go together: an erase option needs -o, and -o needs an erase option.
  if (erase == RoiEraseMode::none && out) throw UsageError("-o needs --erase-inside or --erase-outside");

  Series doc = loadSeries(o.series);
  // The stored layout is saved before the overrides, so an erased series is written with the
  // layout it was stored with.
  const int32_t storedFirst = doc.firstImage, storedColumns = doc.mosaicColumns, storedRows = doc.mosaicRows;
  if (first) doc.firstImage = *first;
  if (columns) doc.mosaicColumns = *columns;
  if (rows) doc.mosaicRows = *rows;
  ViewState view;
  // The view is set up from the series with the overridden layout, and the zoom is set afterwards.
  // The window-to-pixel mapping therefore reflects both.
  view.initialUpdate(doc);
  view.zoomFactor = zoom;

  // The erase mode goes to the measurement, and doc is what gets saved below, so erased pixels
  // reach OUT.img.
  const RoiStatistics stats = measureRegion(doc, view.mapping(), *region, erase);
  for (const RoiTextLine& line : roiTextLines(stats, fieldText(doc.patientName), roiTextAnchor(*region, release)))
    std::printf("%s\n", line.text.c_str());
  // The statistics are flushed before saving, so they are already printed if the save throws.
  std::fflush(stdout);
  if (out) {
    // The erased series keeps the display state it was stored with.
    doc.firstImage = storedFirst;
    doc.mosaicColumns = storedColumns;
    doc.mosaicRows = storedRows;
    saveSeries(*out, doc);
  }
  return 0;
}

}  // namespace

void addRoiCommand(CommandTable& table) {
  Subcommand& c = table.add("roi", "statistics of a region of interest, erase inside or outside",
                            "Prints the statistics lines a view draws next to a region (UTF-8): mean and\n"
                            "deviation with the pixel count, minimum and maximum, the count of zero pixels when\n"
                            "there are any, and the scaled line for series whose patient name holds \"scale =\".\n"
                            "Coordinates are window coordinates of a view at the given zoom without scrolling\n"
                            "(at zoom 1 with one tile they are image columns and rows). The ellipse is inscribed\n"
                            "in the rectangle with corners (X0, Y0) and (X1, Y1); the polygon is closed and\n"
                            "filled by the even-odd rule. Without --first, --columns and --rows the series'\n"
                            "stored layout is used.");
  auto o = std::make_shared<RoiOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->series);
  CLI::Option* ellipse = addValues(app, "--ellipse", "X0 Y0 X1 Y1", "the ellipse inscribed in the rectangle",
                                   [o](const std::vector<std::string>& v) { o->ellipse = v; });
  CLI::Option* polygon = app.add_option_function<std::vector<std::string>>(
      "--polygon", [o](const std::vector<std::string>& v) { o->polygon = v; }, "the polygon's vertices");
  // One to kMaxRoiVertices + 1 words are accepted, so runRoi's own vertex limit reports an
  // overlong list.
  polygon->expected(1, kMaxRoiVertices + 1);
  polygon->type_name("X,Y X,Y X,Y ...");
  addInt(app, "--first", "K", "index of the image in the upper left tile", Bounds::atLeast(0), o->first);
  addInt(app, "--columns", "C", "tiles per row", Bounds::closed(1, kCanvasWidth), o->columns);
  addInt(app, "--rows", "R", "tile rows", Bounds::closed(1, kCanvasHeight), o->rows);
  addNumber(app, "--zoom", "Z", "zoom factor", Bounds::aboveAtMost(0, 8), "1", o->zoomValue);
  CLI::Option* inside =
      addFlag(app, "--erase-inside", "set the region's pixels to 0 and write the series to OUT.img", [o] {
        o->erase = RoiEraseMode::inside;
        ++o->eraseOptions;
      });
  CLI::Option* outside =
      addFlag(app, "--erase-outside", "set every displayed pixel outside the region to 0, write OUT.img", [o] {
        o->erase = RoiEraseMode::outside;
        ++o->eraseOptions;
      });
  addText(app, "-o", "OUT.img", "the erased series (required with an erase option)", o->out);
  c.alternatives.push_back({{ellipse, polygon}, true});
  c.alternatives.push_back({{inside, outside}, false});
  c.run = [o, ellipse, polygon] {
    // The count of region options given; runRoi refuses any count above 1.
    o->regions = int(ellipse->count() > 0) + int(polygon->count() > 0);
    return runRoi(*o);
  };
}

}  // namespace vorn::cli
