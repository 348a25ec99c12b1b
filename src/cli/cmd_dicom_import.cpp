// vorn-cli dicom-import: converts one series of a DICOM folder into a series file, as
// the loader's dialog does, and prints the path written.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "cest/protocol.h"
#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/dicom_folder.h"
#include "cli/options.h"
#include "io/dicom/dicom_convert.h"
#include "series/atomic_file.h"

namespace vorn::cli {
namespace {

// Options are filled by the command-line parser through the shared pointer made in
// addDicomImportCommand. The progress line is on by default only when stderr (file descriptor 2)
// is a terminal, so piped or logged runs stay quiet unless the flag turns it on.
struct DicomImportOptions {
  std::string folder, series, output, offsetsPath;
  bool progress = ::isatty(2) != 0;
};

// Takes the options by value because output may be given a default path below. The steps run in a
// fixed order: read the protocol, index the folder, pick the series, convert it, check the offset
// list, write the series file, then copy the protocol. Any failure throws before the later steps
// run, so a protocol that does not fit the series leaves no series file behind.
int runDicomImport(DicomImportOptions o) {
  std::string& output = o.output;
  if (o.folder.empty()) throw UsageError("expected a DICOM folder");
  const std::vector<std::string> words = {o.folder, o.series};
  const bool progress = o.progress;
  // The protocol is read first, so a bad file converts nothing.
  std::optional<ProtocolCopy> protocol;
  if (!o.offsetsPath.empty()) {
    Expected<ProtocolCopy> read = readProtocolCopy(o.offsetsPath);
    if (!read) throw Failure(read.message());
    protocol = std::move(read.value());
  }
  // words[0] is the folder, and o.series may be empty. pickSeries gets the key exactly as it was
  // typed.
  const DicomIndex index = indexFolder(words[0], progress);
  const DicomSeriesEntry& series = pickSeries(index, o.series);
  // Without -o, the path is built in the current folder from the series' patient entry and the
  // series entry itself.
  if (output.empty()) output = dicomSeriesOutputPath(".", *index.patientOf(series), series);

  Expected<DicomConversion> converted = convertDicomSeries(index, series);
  if (!converted) throw Failure(converted.message());
  // The length check has to wait for the conversion, because the dynamic count is only known from
  // the converted series. It still comes before anything is written.
  if (protocol)
    if (Status st = checkOffsetListLength(protocol->list, converted->series.dynamicCount); !st)
      throw Failure(st.message);
  if (Status st = writeDicomConversion(output, *converted); !st) throw Failure(st.message);
  // stdout carries only paths, one a line: first the series file, then the protocol copy when
  // --offsets was given.
  std::printf("%s\n", output.c_str());
  if (protocol) {
    // The name beside the series file is chosen from the protocol's list. The protocol text is
    // written unchanged, byte for byte as it was read.
    const std::string beside = protocolPathBeside(protocol->list, output);
    if (Status st = writeFileAtomically(beside, protocol->text.data(), protocol->text.size()); !st)
      throw Failure(st.message);
    std::printf("%s\n", beside.c_str());
  }
  return 0;
}

}  // namespace

// The options live in a shared_ptr because the run lambda outlives this function and must still
// reach what the parser filled.
void addDicomImportCommand(CommandTable& table) {
  Subcommand& c = table.add("dicom-import", "convert a DICOM series into a series file",
                            "Converts one DICOM series under FOLDER into a series file. SERIES is the short key\n"
                            "dicom-list prints or the SeriesInstanceUID; it may be left out when the folder holds\n"
                            "one series. A series split by orientation or matrix is named by the key of the part.\n"
                            "Slices are ordered along the slice normal, the images of one slice in acquisition\n"
                            "order; S = slice positions, D = images per position. Rescale slope and intercept\n"
                            "are applied; values beyond 16 bits are scaled by 10000 / (max - min).\n"
                            "Beside the series file goes OUT.dicom-source, which a later dicom-export of the\n"
                            "series uses to join the source study. Prints the path of the series file.");
  auto o = std::make_shared<DicomImportOptions>();
  CLI::App& app = *c.app;
  addArgument(app, "FOLDER", o->folder);
  addArgument(app, "[SERIES]", o->series);
  addText(app, "-o,--output", "OUT.img",
          "the series file (default: named after patient and series in the current folder, never replacing another "
          "series' file)",
          o->output);
  addText(app, "--offsets", "FILE",
          "the CEST protocol of the series: an offset list (one line per dynamic, an offset in ppm or M0) or a "
          "Pulseq-CEST .seq file; checked against the series' dynamics (nothing is written when it does not fit) and "
          "copied beside the series file as OUT.offsets or OUT.seq, where the CEST commands find it; printed after "
          "the series file",
          o->offsetsPath, true);
  addProgressFlag(app, "progress line on stderr", o->progress);
  c.run = [o] { return runDicomImport(*o); };
}

}  // namespace vorn::cli
