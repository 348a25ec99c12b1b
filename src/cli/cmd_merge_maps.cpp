// vorn-cli merge-maps: the outputs of one whole map run from the parts of a run split over
// slices (cest-maps --slices), byte for byte what cest-maps writes for the whole series.

#include <cstdio>
#include <memory>

#include "cest/cest_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/map_run_part.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

struct MergeMapsOptions {
  std::string seriesPath;
  std::vector<std::string> partPaths;
  bool nifti = false;
};

int runMergeMaps(const MergeMapsOptions& o) {
  if (o.seriesPath.empty() || o.partPaths.empty()) throw UsageError("expected a series file and its part files");
  const Series series = loadSeries(o.seriesPath);
  std::vector<MapRunPart> parts;
  for (const std::string& path : o.partPaths) {
    Expected<MapRunPart> part = readMapRunPart(path);
    if (!part) throw Failure(part.message());
    parts.push_back(std::move(part.value()));
  }
  Expected<MapRunResult> whole = joinMapRunParts(series, parts, o.partPaths);
  if (!whole) throw Failure(whole.message());

  // The parts carry the component names, which name the outputs.
  ComponentTable table;
  for (std::size_t c = 0; c < parts.front().componentNames.size(); ++c)
    table.componentName[c] = parts.front().componentNames[c];
  MapOutputReport written = writeMapOutputs(series, o.seriesPath, table, *whole);
  if (o.nifti) {
    const MapOutputReport more = writeNiftiMaps(series, o.seriesPath, table, *whole);
    written.written.insert(written.written.end(), more.written.begin(), more.written.end());
    written.messages.insert(written.messages.end(), more.messages.begin(), more.messages.end());
  }
  for (const std::string& path : written.written) std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  if (!written.messages.empty()) {
    for (std::size_t i = 0; i + 1 < written.messages.size(); ++i)
      std::fprintf(stderr, "%s\n", written.messages[i].c_str());
    throw Failure(written.messages.back());
  }
  return 0;
}

}  // namespace

void addMergeMapsCommand(CommandTable& table) {
  Subcommand& c = table.add("merge-maps", "join the parts of a map run split over slices into its outputs",
                            "Joins the part files of a map run split over slices (vorn-cli cest-maps SERIES.img\n"
                            "--slices A:B writes SERIES---slices-A-B.part) and writes, next to the series, the\n"
                            "outputs cest-maps writes for a run over the whole series: the same files with the same\n"
                            "bytes. Every slice must be in exactly one part, and every part must come from this\n"
                            "series (unchanged since) and from the same settings; otherwise nothing is written.\n"
                            "Prints one line per file written.");
  auto o = std::make_shared<MergeMapsOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->seriesPath);
  addArguments(app, "PART", o->partPaths);
  addFlag(app, "--nifti", "also write the maps as gzipped float NIfTI-1, as cest-maps --nifti does", o->nifti);
  c.run = [o] { return runMergeMaps(*o); };
}

}  // namespace vorn::cli
