/*
 * Shared by the dicom-* commands: it indexes a folder and picks out one series from the index.
 * indexFolder wraps indexDicomFolder with an optional progress line on stderr and turns a failed
 * index into a Failure. pickSeries works on the index that comes back and either returns a
 * reference into it or throws a Failure that explains why no single series fits.
 */
#include "cli/dicom_folder.h"

#include <cstdio>

#include "cli/cli.h"

namespace vorn::cli {

DicomIndex indexFolder(const std::string& folder, bool progress) {
  const DicomProgress report = [progress](int64_t done, int64_t total) {
    // Nothing is printed when progress is off or the total is unknown or zero.
    if (!progress || total <= 0) return;
    // Printing only every 64th file, plus the last one, keeps the output small. The '\r' rewrites
    // the same line each time.
    if (done != total && done % 64 != 0) return;
    std::fprintf(stderr, "\rindexing... %lld of %lld files", static_cast<long long>(done),
                 static_cast<long long>(total));
    if (done >= total) std::fputc('\n', stderr);
    std::fflush(stderr);
  };
  Expected<DicomIndex> index = indexDicomFolder(folder, report);
  if (!index) throw Failure(index.message());
  return std::move(index.value());
}

const DicomSeriesEntry& pickSeries(const DicomIndex& index, const std::string& keyOrUid) {
  const std::vector<const DicomSeriesEntry*> all = index.allSeries();
  if (keyOrUid.empty()) {
    // With no key given, the folder must hold exactly one series.
    if (all.size() == 1) return *all.front();
    if (all.empty()) throw Failure("No DICOM series found in " + index.folder + ".");
    throw Failure("The folder " + index.folder + " holds " + std::to_string(all.size()) +
                  " series; name one by its key or SeriesInstanceUID (see vorn-cli dicom-list).");
  }
  bool ambiguous = false;
  const DicomSeriesEntry* found = index.findSeries(keyOrUid, &ambiguous);
  if (found) return *found;
  if (ambiguous) {
    std::string keys;
    for (const DicomSeriesEntry* s : all) {
      // An ambiguous UID is shared by several parts, so the keys of all entries with that UID are
      // listed for the user to choose from.
      if (s->seriesInstanceUid == keyOrUid) keys += (keys.empty() ? "" : ", ") + s->key;
    }
    throw Failure("The series " + keyOrUid + " is split into parts by orientation or matrix; name one part by its key: " +
                  keys + ".");
  }
  throw Failure("No series with the key or SeriesInstanceUID " + keyOrUid + " in " + index.folder + ".");
}

}  // namespace vorn::cli
