// vorn-cli roi: the statistics of a region of interest as a view draws them, and erasing
// inside or outside it.

#include <cstdio>
#include <optional>

#include "cli/cli.h"
#include "viewer/roi.h"
#include "viewer/view_state.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli roi SERIES.img (--ellipse X0 Y0 X1 Y1 | --polygon X,Y X,Y X,Y ...)\n"
    "                    [--first K] [--columns C] [--rows R] [--zoom Z]\n"
    "                    [--erase-inside | --erase-outside] [-o OUT.img]\n\n"
    "Prints the statistics lines a view draws next to a region (UTF-8): mean and\n"
    "deviation with the pixel count, minimum and maximum, the count of zero pixels when\n"
    "there are any, and the scaled line for series whose patient name holds \"scale =\".\n"
    "Coordinates are window coordinates of a view at the given zoom without scrolling\n"
    "(at zoom 1 with one tile they are image columns and rows). The ellipse is inscribed\n"
    "in the rectangle with corners (X0, Y0) and (X1, Y1); the polygon is closed and\n"
    "filled by the even-odd rule. Without --first, --columns and --rows the series'\n"
    "stored layout is used.\n\n"
    "  --erase-inside    set the region's pixels to 0 and write the series to OUT.img\n"
    "  --erase-outside   set every displayed pixel outside the region to 0, write OUT.img\n"
    "  -o OUT.img        the erased series (required with an erase option)\n";

// Window coordinates beyond this are far outside any view.
constexpr int kCoordinateLimit = 1000000;

int coordinate(const std::string& text, const std::string& option) {
  const int v = parseInt(text, option);
  if (v < -kCoordinateLimit || v > kCoordinateLimit) throw UsageError(option + ": coordinate out of range: " + text);
  return v;
}

WindowPoint parseVertex(const std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) throw UsageError("--polygon: expected X,Y, got: " + text);
  return {coordinate(text.substr(0, comma), "--polygon"), coordinate(text.substr(comma + 1), "--polygon")};
}

int run(const std::vector<std::string>& args) {
  std::optional<std::string> out;
  std::optional<RoiRegion> region;
  WindowPoint release;
  std::optional<int> first, columns, rows;
  float zoom = 1.0f;
  RoiEraseMode erase = RoiEraseMode::none;
  // This command words an unknown option "unknown option: X", so it throws that itself.
  const OptionHandler onOption = [&](const std::string& opt, ArgReader& in) {
    if (opt == "--ellipse") {
      if (region) throw UsageError("give one region");
      const int x0 = coordinate(in.value(opt), opt), y0 = coordinate(in.value(opt), opt);
      const int x1 = coordinate(in.value(opt), opt), y1 = coordinate(in.value(opt), opt);
      region = RoiRegion::ellipse({x0, y0}, {x1, y1});
      release = {x1, y1};
    } else if (opt == "--polygon") {
      if (region) throw UsageError("give one region");
      std::vector<WindowPoint> vertices;
      while (!in.done() && !in.atOption()) vertices.push_back(parseVertex(in.next()));
      if (vertices.empty()) throw UsageError("--polygon needs vertices X,Y");
      if (vertices.size() > std::size_t(kMaxRoiVertices)) throw UsageError("--polygon: at most 10000 vertices");
      release = vertices.back();
      region = RoiRegion::polygon(vertices);
    } else if (opt == "--first") {
      first = in.intValue(opt);
      if (*first < 0) throw UsageError("--first must be 0 or more");
    } else if (opt == "--columns") {
      columns = in.intValue(opt);
      if (*columns < 1 || *columns > kCanvasWidth) throw UsageError("--columns must be 1 ... 1024");
    } else if (opt == "--rows") {
      rows = in.intValue(opt);
      if (*rows < 1 || *rows > kCanvasHeight) throw UsageError("--rows must be 1 ... 768");
    } else if (opt == "--zoom") {
      const double z = in.doubleValue(opt);
      if (!(z > 0.0 && z <= 8.0)) throw UsageError("--zoom must be above 0 and at most 8");
      zoom = float(z);
    } else if (opt == "--erase-inside" || opt == "--erase-outside") {
      if (erase != RoiEraseMode::none) throw UsageError("give one erase option");
      erase = opt == "--erase-inside" ? RoiEraseMode::inside : RoiEraseMode::outside;
    } else if (opt == "-o") {
      out = in.value(opt);
    } else {
      throw UsageError("unknown option: " + opt);
    }
    return true;
  };
  const std::vector<std::string> paths = scanArgs(args, onOption, 1);
  if (paths.empty()) throw UsageError("expected a series file");
  if (!region) throw UsageError("expected --ellipse or --polygon");
  if (erase != RoiEraseMode::none && !out) throw UsageError("an erase option needs -o OUT.img");
  if (erase == RoiEraseMode::none && out) throw UsageError("-o needs --erase-inside or --erase-outside");

  Series doc = loadSeries(paths.front());
  const int32_t storedFirst = doc.firstImage, storedColumns = doc.mosaicColumns, storedRows = doc.mosaicRows;
  if (first) doc.firstImage = *first;
  if (columns) doc.mosaicColumns = *columns;
  if (rows) doc.mosaicRows = *rows;
  ViewState view;
  view.initialUpdate(doc);
  view.zoomFactor = zoom;

  const RoiStatistics stats = measureRegion(doc, view.mapping(), *region, erase);
  for (const RoiTextLine& line : roiTextLines(stats, fieldText(doc.patientName), roiTextAnchor(*region, release)))
    std::printf("%s\n", line.text.c_str());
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

const CliRegistration reg({"roi", "statistics of a region of interest, erase inside or outside", kUsage, run});

}  // namespace
}  // namespace vorn::cli
