// vorn-cli merge-maps: the outputs of one whole map run from the parts of a run split over
// slices (cest-maps, wasabi or cest-asym --slices), byte for byte what that subcommand
// writes for the whole series.

#include <cstdio>
#include <memory>

#include "cest/asymmetry_nifti_maps.h"
#include "cest/cest_maps.h"
#include "cest/cest_nifti_maps.h"
#include "cest/map_run_part.h"
#include "cest/wasabi_outputs.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// seriesPath names both the series the parts came from and where the outputs go. nifti is honoured
// only for version-1 parts.
struct MergeMapsOptions {
  std::string seriesPath;
  std::vector<std::string> partPaths;
  bool nifti = false;
};

// The parts of a wasabi or cest-asym run: their outputs are NIfTI files anyway.
int mergeSliceParts(const MergeMapsOptions& o, const Series& series) {
  // Every part is read before joining, so one unreadable part stops the merge before anything is
  // written.
  std::vector<SlicePart> parts;
  for (const std::string& path : o.partPaths) {
    Expected<SlicePart> part = readSlicePart(path);
    if (!part) throw Failure(part.message());
    parts.push_back(std::move(part.value()));
  }
  // Joined as a whole against the series, with the paths passed alongside for the join to use. The
  // kind of the joined result picks the writer.
  Expected<SlicePart> whole = joinSliceParts(series, parts, o.partPaths);
  if (!whole) throw Failure(whole.message());
  if (whole->kind == kWasabiPartKind) {
    Expected<WasabiMaps> maps = wasabiMapsFromPart(*whole);
    if (!maps) throw Failure(maps.message());
    return reportWrittenFiles(writeWasabiOutputs(series, o.seriesPath, *maps));
  }
  if (whole->kind == kAsymmetryPartKind) {
    Expected<AsymmetryPartResult> asym = asymmetryResultFromPart(*whole);
    if (!asym) throw Failure(asym.message());
    return reportWrittenFiles(writeAsymmetryMaps(series, o.seriesPath, asym->result, asym->splineShift));
  }
  // A kind neither branch knows is reported with the first part's path.
  throw Failure(o.partPaths.front() + " is a part of a run merge-maps does not know: " + whole->kind);
}

int runMergeMaps(const MergeMapsOptions& o) {
  if (o.seriesPath.empty() || o.partPaths.empty()) throw UsageError("expected a series file and its part files");
  // Every part must be of one format: version 1 from cest-maps, version 2 from the others.
  int version = 0;
  for (std::size_t i = 0; i < o.partPaths.size(); ++i) {
    const Expected<int> v = partFileVersion(o.partPaths[i]);
    if (!v) throw Failure(v.message());
    if (i > 0 && *v != version)
      throw Failure(o.partPaths[i] + " is a part of another kind of run than " + o.partPaths.front());
    version = *v;
  }
  const Series series = loadSeries(o.seriesPath);
  // Any version other than 1 goes to the slice-part path, which ignores --nifti.
  if (version != 1) return mergeSliceParts(o, series);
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
  // The component names are taken from the first part only, indexed as in the table.
  for (std::size_t c = 0; c < parts.front().componentNames.size(); ++c)
    table.componentName[c] = parts.front().componentNames[c];
  MapOutputReport written = writeMapOutputs(series, o.seriesPath, table, *whole);
  if (o.nifti) {
    const MapOutputReport more = writeNiftiMaps(series, o.seriesPath, table, *whole);
    // The NIfTI report is appended to the first, so one report lists every file and message.
    written.written.insert(written.written.end(), more.written.begin(), more.written.end());
    written.messages.insert(written.messages.end(), more.messages.begin(), more.messages.end());
  }
  return reportWrittenFiles(written);
}

}  // namespace

void addMergeMapsCommand(CommandTable& table) {
  Subcommand& c = table.add("merge-maps", "join the parts of a map run split over slices into its outputs",
                            "Joins the part files of a map run split over slices and writes, next to the series,\n"
                            "the outputs the run writes over the whole series: the same files with the same bytes.\n"
                            "The parts are those SERIES.img --slices A:B writes: SERIES---slices-A-B.part of\n"
                            "cest-maps, SERIES---wasabi-slices-A-B.part of wasabi and\n"
                            "SERIES---cest-asym-slices-A-B.part of cest-asym. Every slice must be in exactly one\n"
                            "part, and every part must come from this series (unchanged since), the same subcommand\n"
                            "and the same settings; otherwise nothing is written. Prints one line per file written.");
  auto o = std::make_shared<MergeMapsOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "SERIES.img", o->seriesPath);
  addArguments(app, "PART", o->partPaths);
  addFlag(app, "--nifti",
          "also write the maps as gzipped float NIfTI-1, as cest-maps --nifti does (the outputs of wasabi and "
          "cest-asym are NIfTI files anyway)",
          o->nifti);
  c.run = [o] { return runMergeMaps(*o); };
}

}  // namespace vorn::cli
