// vorn-cli dicom-list: the patients, studies and series of a DICOM folder tree, each
// series with its short key and SeriesInstanceUID.

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/dicom_folder.h"
#include "cli/options.h"

namespace vorn::cli {
namespace {

// An empty field prints as "-" so it still shows as a token in the line. For example, a missing
// birth date prints "born -".
std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

struct DicomListOptions {
  std::string folder;
  bool progress = ::isatty(2) != 0;
  bool verbose = false;
};

// Prints one line per skipped file, with the reason the index recorded for it. It is called only
// with --verbose, after the full listing.
void listSkipped(const DicomIndex& index) {
  for (const DicomSkippedFile& f : index.skipped) std::printf("skipped %s: %s\n", f.path.c_str(), f.reason.c_str());
}

// Walks the index as a tree: each patient, then its studies, then their series, indented two more
// spaces at each level. The counts go to stderr, so stdout holds only the listing.
int runDicomList(const DicomListOptions& o) {
  const std::string& folder = o.folder;
  if (folder.empty()) throw UsageError("expected a DICOM folder");
  const DicomIndex index = indexFolder(folder, o.progress);
  for (const DicomPatientEntry& p : index.patients) {
    std::printf("patient %s  id %s  born %s\n", orDash(dicomPersonName(p.name)).c_str(), orDash(p.id).c_str(),
                orDash(p.birthDate).c_str());
    for (const DicomStudyEntry& st : p.studies) {
      std::printf("  study %s %s  %s  uid %s\n", orDash(st.date).c_str(), orDash(st.time).c_str(),
                  orDash(st.description).c_str(), orDash(st.studyInstanceUid).c_str());
      for (const DicomSeriesEntry& se : st.series) {
        // extra collects bracketed marks that go at the end of the series line: the part label
        // first, then the mosaic mark. A mosaic part, for example, ends in "  [LABEL]  [mosaic]".
        std::string extra;
        if (!se.partLabel.empty()) extra += "  [" + se.partLabel + "]";
        if (se.mosaic) extra += "  [mosaic]";
        // imageCount is cast to long long so it matches %lld whatever its own integer type is.
        std::printf("    %s  series %s  %s  %lld images  %dx%d  %s  uid %s%s\n", se.key.c_str(),
                    orDash(se.seriesNumber).c_str(), orDash(se.modality).c_str(),
                    static_cast<long long>(se.imageCount()), se.columns, se.rows, orDash(se.description).c_str(),
                    orDash(se.seriesInstanceUid).c_str(), extra.c_str());
      }
    }
  }
  if (o.verbose) listSkipped(index);
  // The summary goes to stderr, so a listing piped to a file or another program contains only the
  // tree.
  std::fprintf(stderr, "%lld files, %lld skipped\n", static_cast<long long>(index.filesSeen),
               static_cast<long long>(index.filesSkipped));
  return 0;
}

}  // namespace

// Registers the subcommand. The options are shared with the run lambda through a shared_ptr so
// that the lambda still sees the parsed values.
void addDicomListCommand(CommandTable& table) {
  Subcommand& c =
      table.add("dicom-list", "list the patients, studies and series of a DICOM folder",
                "Indexes every DICOM file under FOLDER (recursively; other files are skipped) and\n"
                "prints the patients, their studies and their series:\n\n"
                "  patient NAME  id ID  born YYYYMMDD\n"
                "    study YYYYMMDD HHMMSS  DESCRIPTION  uid STUDY-UID\n"
                "      KEY  series NUMBER  MODALITY  IMAGES images  COLUMNSxROWS  DESCRIPTION  uid SERIES-UID\n\n"
                "KEY names the series for dicom-import. A series whose images differ in orientation\n"
                "or matrix size is listed as parts (KEY-1, KEY-2, ...), each with its plane and\n"
                "matrix in brackets; Siemens mosaic series are marked [mosaic]. Files without a\n"
                "SeriesInstanceUID are grouped by patient, study date and time, series number and\n"
                "description, orientation and matrix (their uid is printed as -).");
  auto o = std::make_shared<DicomListOptions>();
  addArgument(*c.app, "FOLDER", o->folder);
  addProgressFlag(*c.app, "progress line on stderr", o->progress);
  // --verbose only adds the skipped-file lines after the listing; the tree itself is unchanged.
  addFlag(*c.app, "--verbose", "also list every skipped file with the reason: skipped PATH: REASON", o->verbose);
  c.run = [o] { return runDicomList(*o); };
}

}  // namespace vorn::cli
