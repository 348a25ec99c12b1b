// Fuzz harness: one DICOM file through what the loader's dialog and vorn-cli dicom-import
// do with it: the folder indexed (the file read up to its pixel data, or skipped with its
// reason), then every series found converted (the decoders of every transfer syntax,
// multi-frame functional groups, rescale and scaling) and written as a series file with
// its source record. Properties: the file is indexed or skipped with a reason, a
// conversion's counts match the series it came from, and its series file reads back with
// the same pixels.

#include <algorithm>
#include <filesystem>

#include "fuzz_support.h"
#include "io/dicom/dicom_convert.h"
#include "io/dicom/dicom_index.h"
#include "series/series_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vorn::fuzz::clearScratch();
  const std::string folder = vorn::fuzz::scratchFile("dicom");
  std::filesystem::create_directories(folder);
  vorn::fuzz::writeFile(folder + "/image", data, size);
  vorn::Expected<vorn::DicomIndex> index = vorn::indexDicomFolder(folder);
  if (!index) vorn::fuzz::fail("a readable folder was refused");
  // The one file is either indexed or skipped with its reason.
  if (index->filesSeen != 1 || int64_t(index->files.size()) + index->filesSkipped != 1 ||
      int64_t(index->skipped.size()) != index->filesSkipped ||
      (!index->skipped.empty() && index->skipped.front().reason.empty())) {
    vorn::fuzz::fail("the file is neither indexed nor skipped with a reason");
  }
  for (const vorn::DicomSkippedFile& f : index->skipped) vorn::fuzz::note("skipped: %s\n", f.reason.c_str());
  for (const vorn::DicomSeriesEntry* entry : index->allSeries()) {
    vorn::Expected<vorn::DicomConversion> converted = vorn::convertDicomSeries(*index, *entry);
    if (!converted) {
      vorn::fuzz::note("refused: %s\n", converted.message().c_str());
      continue;
    }
    const vorn::Series& s = converted->series;
    if (s.matrixSize != std::max(entry->rows, entry->columns) || s.imageCount() != entry->imageCount() ||
        int64_t(s.pixels.size()) != s.valueCount()) {
      vorn::fuzz::fail("converted counts differ from the series");
    }
    const std::string path = vorn::fuzz::scratchFile("series.img");
    if (!vorn::writeDicomConversion(path, *converted)) vorn::fuzz::fail("the series file could not be written");
    vorn::Expected<vorn::Series> back = vorn::readSeriesFile(path);
    if (!back || !std::equal(s.pixels.begin(), s.pixels.end(), back->pixels.begin())) {
      vorn::fuzz::fail("the series file does not read back");
    }
    vorn::fuzz::note("converted: %d x %d x %d x %d\n", s.matrixSize, s.matrixSize, s.sliceCount, s.dynamicCount);
  }
  return 0;
}
