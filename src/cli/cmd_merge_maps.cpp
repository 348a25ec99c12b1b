// vorn-cli merge-maps: the outputs of one whole map run from the parts of a run split over
// slices (cest-maps --slices), byte for byte what cest-maps writes for the whole series.

#include <cstdint>
#include <cstdio>

#include "cest/cest_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/map_run_part.h"
#include "cli/cli.h"

namespace vorn::cli {
namespace {

const char kUsage[] =
    "Usage: vorn-cli merge-maps SERIES.img PART... [--nifti]\n\n"
    "Joins the part files of a map run split over slices (vorn-cli cest-maps SERIES.img\n"
    "--slices A:B writes SERIES---slices-A-B.part) and writes, next to the series, the\n"
    "outputs cest-maps writes for a run over the whole series: the same files with the same\n"
    "bytes. Every slice must be in exactly one part, and every part must come from this\n"
    "series (unchanged since) and from the same settings; otherwise nothing is written.\n"
    "Prints one line per file written.\n\n"
    "  --nifti   also write the maps as gzipped float NIfTI-1, as cest-maps --nifti does\n";

int run(const std::vector<std::string>& args) {
  bool nifti = false;
  const std::vector<std::string> words = scanArgs(
      args,
      [&](const std::string& opt, ArgReader&) {
        if (opt != "--nifti") return false;
        nifti = true;
        return true;
      },
      SIZE_MAX);
  if (words.size() < 2) throw UsageError("expected a series file and its part files");
  const std::string& seriesPath = words.front();
  const std::vector<std::string> partPaths(words.begin() + 1, words.end());

  const Series series = loadSeries(seriesPath);
  std::vector<MapRunPart> parts;
  for (const std::string& path : partPaths) {
    Expected<MapRunPart> part = readMapRunPart(path);
    if (!part) throw Failure(part.message());
    parts.push_back(std::move(part.value()));
  }
  Expected<MapRunResult> whole = joinMapRunParts(series, parts, partPaths);
  if (!whole) throw Failure(whole.message());

  ComponentTable table;
  for (std::size_t c = 0; c < parts.front().componentNames.size(); ++c)
    table.componentName[c] = parts.front().componentNames[c];
  MapOutputReport written = writeMapOutputs(series, seriesPath, table, *whole);
  if (nifti) {
    const MapOutputReport more = writeNiftiMaps(series, seriesPath, table, *whole);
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

const CliRegistration reg({"merge-maps", "join the parts of a map run split over slices into its outputs", kUsage,
                           run});

}  // namespace
}  // namespace vorn::cli
