// vorn-cli figure: a labelled panel of maps for reports and slides, as PNG or SVG.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "cest/map_outputs.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "io/nifti/float_nifti.h"
#include "viewer/figure.h"

#ifdef VORN_HAVE_PAINT
#include "paint/picture_files.h"
#endif

namespace vorn::cli {
namespace {

// Holds one MAP argument together with the options that followed it on the command line. Unset
// label and scale fall back to values taken from the file name, and an unset window falls back to
// the range of the map's images.
struct MapChoice {
  std::string path;
  std::vector<int64_t> images;
  std::optional<std::string> label;
  std::optional<double> scale;
  std::optional<std::pair<double, double>> window;
  int table = 2;
  std::string mask;
};

// The images of a map file as doubles: a series (stored values) or a NIfTI volume.
struct MapImages {
  int32_t width = 0, height = 0;
  int64_t images = 0;
  bool onePerSlice = false;  // a series with one dynamic, or a NIfTI of one time point
  bool series = false;
  std::vector<double> values;
  // Images are stored one after another, width*height values each. For a 64x64 map, image 3 starts
  // at 3*4096 = 12288. There is no bounds check, so callers must first check that k < images.
  const double* image(int64_t k) const { return values.data() + k * int64_t(width) * height; }
};

// Chooses the reader by the file ending. .nii, .nii.gz, .hdr and .hdr.gz are read as NIfTI;
// anything else is loaded as a series, whose square matrix gives width = height = matrixSize and
// whose stored values are copied into doubles unscaled.
MapImages loadImages(const std::string& path) {
  MapImages m;
  const bool nifti =
      path.ends_with(".nii") || path.ends_with(".nii.gz") || path.ends_with(".hdr") || path.ends_with(".hdr.gz");
  if (nifti) {
    Expected<NiftiImages> read = readNiftiImages(path);
    if (!read) throw Failure(read.message());
    m.width = read->nx;
    m.height = read->ny;
    // The cast makes the nz*nt product 64-bit.
    m.images = int64_t(read->nz) * read->nt;
    m.onePerSlice = read->nt == 1;
    m.values = std::move(read->values);
    return m;
  }
  const Series s = loadSeries(path);
  m.width = m.height = s.matrixSize;
  m.images = s.imageCount();
  m.onePerSlice = s.dynamicCount == 1;
  m.series = true;
  m.values.resize(std::size_t(s.valueCount()));
  for (std::size_t i = 0; i < m.values.size(); ++i) m.values[i] = s.pixels[i];
  return m;
}


std::string stemOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  for (const char* ending : {".img", ".nii.gz", ".nii", ".hdr"})
    if (name.ends_with(ending)) {
      name.resize(name.size() - std::string(ending).size());
      break;
    }
  return name;
}

// The label and stored-value factor the map's name implies.
void nameDefaults(const std::string& path, std::string& label, double& scale) {
  // rfind picks the last mark in the stem, and the part after it is handed to mapDisplay. With no
  // mark, the whole stem becomes the label and the scale stays at 1.
  std::string stem = stemOf(path);
  const std::size_t marks = stem.rfind(kMapNameMark);
  const std::string part =
      marks == std::string::npos ? stem : stem.substr(marks + std::string_view(kMapNameMark).size());
  label = part;
  scale = 1.0;
  if (marks == std::string::npos) return;
  const MapDisplay shown = mapDisplay(part);
  label = shown.label;
  scale = shown.valuePerStored;
}

// Parses comma-separated indices, for example "0,2,5" into {0,2,5}. Duplicates are kept. Because
// the loop runs while start <= size, a trailing comma produces one last empty item, which goes to
// parseInt64 like any other.
std::vector<int64_t> imageList(const std::string& text, const std::string& option) {
  std::vector<int64_t> list;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const long long v = parseInt64(item, option);
    // Indices below 0 are rejected here. Indices past a map's image count are only caught later,
    // once the map has been loaded.
    if (v < 0) throw UsageError(option + ": image indices start at 0");
    list.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return list;
}

struct FigureOptions {
  int zoom = 0, columns = 0;  // 0: chosen from the maps
  std::string out;
  std::vector<std::string> maps;
  const CLI::App* app = nullptr;  // the maps and their options, read in command-line order
};

// Reads every option in command-line order, because map options attach to the most recent MAP. Of
// the positional uses, the first is OUT and each later one is a map. Then each map is loaded,
// masked and scaled into panels that share one window per map, and the figure is laid out,
// size-checked and written.
int runFigure(const FigureOptions& o) {
  std::string out, title, defaultMask;
  int zoom = o.zoom, columns = o.columns;
  std::vector<MapChoice> maps;
  // Returns the last map named. It throws when a map option appears before any map.
  auto current = [&](const std::string& option) -> MapChoice& {
    if (maps.empty()) throw UsageError(option + " must follow a map");
    return maps.back();
  };
  for (const OptionUse& use : usesInOrder(*o.app)) {
    const std::string& opt = use.option;
    if (opt.empty()) {
      if (out.empty()) {
        out = use.values[0];
      } else {
        MapChoice m;
        m.path = use.values[0];
        maps.push_back(std::move(m));
      }
      continue;
    }
    if (opt == "--title") {
      title = use.values[0];
    } else if (opt == "--mask") {
      const std::string& mask = use.values[0];
      if (maps.empty())
        defaultMask = mask;
      else
        maps.back().mask = mask;
    } else if (opt == "--images") {
      current(opt).images = imageList(use.values[0], opt);
    } else if (opt == "--label") {
      current(opt).label = use.values[0];
    } else if (opt == "--scale") {
      const double f = parseDouble(use.values[0], opt);
      if (!std::isfinite(f) || f == 0.0) throw UsageError("--scale must be a nonzero number");
      current(opt).scale = f;
    } else if (opt == "--window") {
      const double lower = parseDouble(use.values[0], opt);
      const double upper = parseDouble(use.values[1], opt);
      // Written as !(upper > lower) so that NaN bounds are also rejected, since every comparison
      // with NaN is false.
      if (!(upper > lower)) throw UsageError("--window needs L below U");
      current(opt).window = std::make_pair(lower, upper);
    } else if (opt == "--table") {
      current(opt).table = parseInt(use.values[0], opt);
      // The range 1 ... 5 covers the five colour tables the help text names.
      if (current(opt).table < 1 || current(opt).table > 5) throw UsageError("--table must be 1 ... 5");
    }
  }
  if (out.empty() || maps.empty()) throw UsageError("expected an output file and at least one map");

  std::vector<FigurePanel> panels;
  std::size_t mostImages = 1;
  int32_t largest = 1;
  for (const MapChoice& m : maps) {
    const MapImages s = loadImages(m.path);
    std::string label;
    double scale = 1.0;
    nameDefaults(m.path, label, scale);
    // For NIfTI maps the factor implied by the name is dropped. An explicit --scale still applies,
    // because it is taken after this line.
    if (!s.series) scale = 1.0;  // NIfTI maps hold their values as they are
    if (m.label) label = *m.label;
    if (m.scale) scale = *m.scale;
    std::optional<MapImages> mask;
    const std::string maskPath = m.mask.empty() ? defaultMask : m.mask;
    if (!maskPath.empty()) {
      mask = loadImages(maskPath);
      // The mask must match the map's width and height. Its image count may differ, but it must
      // hold at least one image.
      if (mask->width != s.width || mask->height != s.height || mask->images < 1)
        throw Failure("The mask " + maskPath + " does not have the size of " + m.path);
    }
    std::vector<int64_t> images = m.images;
    if (images.empty())
      for (int64_t k = 0; k < s.images; ++k) images.push_back(k);
    if (images.size() > 256) throw UsageError("at most 256 images per map");
    mostImages = std::max(mostImages, images.size());
    // The largest side across all maps sets the default zoom.
    largest = std::max({largest, s.width, s.height});
    const std::size_t first = panels.size();
    // These accumulate the range over every chosen image of this map, which gives the shared
    // default window.
    double lower = INFINITY, upper = -INFINITY;
    for (int64_t k : images) {
      if (k >= s.images)
        throw Failure(m.path + " has no image " + std::to_string(k) + " (it holds " + std::to_string(s.images) + ")");
      FigurePanel p;
      p.width = s.width;
      p.height = s.height;
      p.colourTable = m.table;
      p.values.resize(std::size_t(s.width) * s.height);
      const double* image = s.image(k);
      // The mask uses the same image index as the map, or its own last image when it has fewer. A
      // one-image mask therefore blanks every image of the map through its image 0.
      const double* blank = mask ? mask->image(std::min(k, mask->images - 1)) : nullptr;
      for (std::size_t i = 0; i < p.values.size(); ++i) {
        // Where the mask is 0 or NaN, the panel value becomes NaN, and NaN values are drawn grey.
        const bool none = blank && (blank[i] == 0.0 || std::isnan(blank[i]));
        p.values[i] = none ? std::nan("") : image[i] * scale;
      }
      double lo, hi;
      valueRange(p.values, lo, hi);
      lower = std::min(lower, lo);
      upper = std::max(upper, hi);
      p.title = label;
      // The slice or image number is added to the title only when a map shows more than one image.
      // It reads "slice k" for maps with one image per slice, and "image k" otherwise.
      if (images.size() > 1)
        p.title += s.onePerSlice ? ", slice " + std::to_string(k) : ", image " + std::to_string(k);
      panels.push_back(std::move(p));
    }
    // One window for all images of a map, so that they compare.
    for (std::size_t i = first; i < panels.size(); ++i) {
      panels[i].lower = m.window ? m.window->first : lower;
      panels[i].upper = m.window ? m.window->second : upper;
    }
  }
  // By default the column count is the most images chosen from any one map, capped at 6. Maps with
  // 4 and 9 images, for example, give 6 columns.
  if (columns == 0) columns = int(std::min<std::size_t>(mostImages, 6));
  if (zoom == 0) zoom = defaultFigureZoom(largest);
  const FigureLayout layout = layoutFigure(panels, columns, zoom, !title.empty());
  // The picture is capped at 100 million pixels. The product is taken in 64 bits so a huge layout
  // cannot wrap around.
  if (int64_t(layout.width) * layout.height > 100000000LL) throw UsageError("the figure would be too large");

#ifndef VORN_HAVE_PAINT
  // Without the painter the command fails only after every input has been read and checked.
  throw Failure("this vorn-cli was built without the painter (Qt 6 Gui)");
#else
  // OUT ending in .svg gives an SVG document; any other ending gives a PNG.
  const Status st = out.ends_with(".svg") ? writeFigureSvg(out, panels, layout, title)
                                          : writeFigurePng(out, panels, layout, title);
  if (!st) throw Failure(st.message);
  std::printf("%s\n", out.c_str());
  return 0;
#endif
}

}  // namespace

void addFigureCommand(CommandTable& table) {
  Subcommand& c = table.add(
      "figure", "lay out maps as a labelled panel (PNG or SVG)",
      "Lays out images of series files (.img) or NIfTI volumes (.nii, .nii.gz, .hdr), CEST\n"
      "maps or any other, as a panel: every\n"
      "image cropped to its matrix and enlarged pixel by pixel (nearest neighbour), drawn\n"
      "through its colour table, with a title above and a colour bar with values below.\n"
      "The panels follow each other row by row. OUT ending in .svg gives an SVG document\n"
      "(the images embedded, drawn without smoothing); anything else a PNG picture.");
  c.forms = {"OUT.png|OUT.svg [--title TEXT] [--zoom Z] [--columns C]\n"
             "                       [--mask MASK] MAP [map options] [MAP [map options]] ..."};
  auto o = std::make_shared<FigureOptions>();
  // The parser is kept so runFigure can replay the options in command-line order.
  o->app = c.app.get();
  CLI::App& app = *c.app;
  // The values of these options are read in command-line order by runFigure.
  const auto inOrder = [](const std::vector<std::string>&) {};
  // OUT and MAP are bound here for parsing, but runFigure takes them from usesInOrder rather than
  // from these fields.
  addArgument(app, "OUT", o->out);
  addArguments(app, "MAP", o->maps);
  addValues(app, "--title", "TEXT", "a title line above the panels", inOrder);
  addInt(app, "--zoom", "Z", "picture pixels per image pixel", Bounds::closed(1, 32), "about 256 a side", o->zoom);
  addInt(app, "--columns", "C", "panels per row", Bounds::closed(1, 64), "the most images chosen of one map, at most 6",
         o->columns);
  const std::string maskHelp =
      "a series or NIfTI of the same size: pixels where its image (the same index, or its last one) is 0 or not a "
      "number are drawn grey, as not-a-number values of a map are (16-bit CEST maps hold 0 where nothing was fitted; "
      "the water amplitude map makes a good mask). Before the first map: the mask of every map";
  addValues(app, "--mask", "MASK", maskHelp, inOrder);
  const std::string group = "Map options apply to the map named before them";
  addValues(app, "--images", "LIST", "image indices to show, comma-separated (default: every image)", inOrder)
      ->group(group);
  addValues(app, "--label", "TEXT",
            "panel title (default from the name: \"water amplitude\" for ---water-ampl.img; the slice or image is "
            "added when there are several)",
            inOrder)
      ->group(group);
  addValues(app, "--scale", "F",
            "factor from stored values to the values shown (default 0.001 for ---*-ampl/-freq/-width.img and "
            "---perc.img, 0.01 for ---SumS.img, else 1)",
            inOrder)
      ->group(group);
  addValues(app, "--window", "L U", "colour table from L to U, in shown values (default: the images' range)", inOrder)
      ->group(group);
  addValues(app, "--table", "T", "colour table 1 grayscale, 2 NIH (default), 3 hotiron, 4 bluered, 5 spectrum",
            inOrder)
      ->group(group);
  c.run = [o] { return runFigure(*o); };
}

}  // namespace vorn::cli
