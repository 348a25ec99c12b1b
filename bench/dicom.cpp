// DICOM speed: indexing a folder of 5000 small files (the index reads each file only up
// to its pixel data), against the floor of opening each file and reading its first
// 4 KB; and converting a 256 x 256 x 30 x 52 series of 1560 single-frame files (about
// 200 MB) into a series, with and without writing the series file.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/oflog/oflog.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "io/dicom/dicom_convert.h"
#include "io/dicom/dicom_index.h"

namespace {

namespace fs = std::filesystem;

// Writes one single-frame MR file of n x n unsigned 16-bit pixels with 12 bits stored, in explicit
// little-endian syntax. The instance UID is the series UID with the instance number appended, so
// every file in a series gets its own, and z becomes the third component of the image position.
void writeImage(const std::string& path, const std::string& seriesUid, int instance, double z, int n,
                const std::vector<Uint16>& pixels) {
  DcmFileFormat file;
  DcmDataset& ds = *file.getDataset();
  ds.putAndInsertString(DCM_SOPClassUID, UID_MRImageStorage);
  ds.putAndInsertString(DCM_SOPInstanceUID, (seriesUid + "." + std::to_string(instance)).c_str());
  ds.putAndInsertString(DCM_PatientName, "Bench^Mark");
  ds.putAndInsertString(DCM_PatientID, "B1");
  ds.putAndInsertString(DCM_StudyInstanceUID, "1.2.826.0.1.3680043.9.7777.900");
  ds.putAndInsertString(DCM_StudyDate, "20241224");
  ds.putAndInsertString(DCM_SeriesInstanceUID, seriesUid.c_str());
  ds.putAndInsertString(DCM_SeriesNumber, "1");
  ds.putAndInsertString(DCM_Modality, "MR");
  ds.putAndInsertString(DCM_InstanceNumber, std::to_string(instance).c_str());
  ds.putAndInsertString(DCM_ImagePositionPatient, ("0\\0\\" + std::to_string(z)).c_str());
  ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
  ds.putAndInsertString(DCM_PixelSpacing, "0.9\\0.9");
  ds.putAndInsertString(DCM_SliceThickness, "5");
  ds.putAndInsertString(DCM_RepetitionTime, "3000");
  ds.putAndInsertString(DCM_EchoTime, "10");
  ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
  ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
  ds.putAndInsertUint16(DCM_Rows, Uint16(n));
  ds.putAndInsertUint16(DCM_Columns, Uint16(n));
  ds.putAndInsertUint16(DCM_BitsAllocated, 16);
  ds.putAndInsertUint16(DCM_BitsStored, 12);
  ds.putAndInsertUint16(DCM_HighBit, 11);
  ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
  ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
  file.saveFile(path.c_str(), EXS_LittleEndianExplicit);
}

// A scratch directory under the system temp path, named with the process id so that two runs at
// once don't share it. Its destructor removes it recursively, and the error_code overload keeps a
// failed removal from throwing.
struct Folder {
  std::string path;
  explicit Folder(const std::string& name)
      : path((fs::temp_directory_path() / ("vorn-bench-" + name + "-" + std::to_string(::getpid()))).string()) {
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// 5000 files of 64 x 64 in 50 series of 100 images, 10 series to a subfolder.
const std::string& smallFolder() {
  // The static builds the 5000 files only once, on the first call, so every benchmark that uses
  // the folder shares the same files.
  static const Folder folder = [] {
    // Silences DCMTK's logger, so writing thousands of files prints nothing.
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    Folder f("dicom-index");
    const std::vector<Uint16> pixels(64 * 64, 500);
    for (int s = 0; s < 50; ++s) {
      // Ten series go to each subfolder: series 23 lands in d2, giving five subfolders d0 .. d4.
      const fs::path sub = fs::path(f.path) / ("d" + std::to_string(s / 10));
      fs::create_directories(sub);
      const std::string uid = "1.2.826.0.1.3680043.9.7777.900." + std::to_string(s + 1);
      for (int i = 0; i < 100; ++i) {
        // z = 5 * (i % 10) gives each series ten positions, 0 .. 45, each repeated ten times
        // across its 100 instances numbered 1 .. 100.
        writeImage((sub / ("s" + std::to_string(s) + "i" + std::to_string(i))).string(), uid, i + 1, 5.0 * (i % 10),
                   64, pixels);
      }
    }
    return f;
  }();
  return folder.path;
}

// 30 positions x 52 images of 256 x 256.
const std::string& largeFolder() {
  static const Folder folder = [] {
    OFLog::configure(OFLogger::OFF_LOG_LEVEL);
    Folder f("dicom-convert");
    std::vector<Uint16> pixels(256 * 256);
    for (int k = 0; k < 30 * 52; ++k) {
      // The k * 13 term gives each file its own pattern, and % 4096 keeps values within the 12
      // stored bits. For example, i = 0 and k = 1 give 13.
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = Uint16((i * 7 + std::size_t(k) * 13) % 4096);
      // z = 4 * (k / 52) puts 52 consecutive files at each position: k = 0 .. 51 at 0 and k = 52
      // .. 103 at 4, up to the 30th position at 116.
      writeImage((fs::path(f.path) / ("im" + std::to_string(k))).string(), "1.2.826.0.1.3680043.9.7777.901", k + 1,
                 4.0 * (k / 52), 256, pixels);
    }
    return f;
  }();
  return folder.path;
}

void BM_DicomIndex5000Files(benchmark::State& state) {
  const std::string& folder = smallFolder();
  for (auto _ : state) {
    vorn::Expected<vorn::DicomIndex> index = vorn::indexDicomFolder(folder);
    // Any result other than 50 series marks the run as failed.
    if (!index || index->allSeries().size() != 50) state.SkipWithError("index failed");
  }
  // One item per file, so the rate reads as files per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * 5000);
}

// The floor: open every file and read its first 4 KB.
void BM_ReadFirst4KOf5000Files(benchmark::State& state) {
  const std::string& folder = smallFolder();
  std::vector<std::string> paths;
  // The paths are gathered before the timed loop, so walking the directory is not part of the
  // floor.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) paths.push_back(e.path().string());
  }
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    for (const std::string& p : paths) {
      std::FILE* f = std::fopen(p.c_str(), "rb");
      // A file that can't be opened is skipped, but it is still counted in the items below, since
      // that count comes from paths.size().
      if (!f) continue;
      benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), f));
      std::fclose(f);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
}

void BM_DicomConvert256x256x30x52(benchmark::State& state) {
  // Indexing runs once, outside the loop, so only conversion is timed.
  vorn::Expected<vorn::DicomIndex> index = vorn::indexDicomFolder(largeFolder());
  if (!index || index->allSeries().size() != 1) {
    state.SkipWithError("index failed");
    return;
  }
  for (auto _ : state) {
    vorn::Expected<vorn::DicomConversion> c = vorn::convertDicomSeries(*index, *index->allSeries().front());
    if (!c || c->series.sliceCount != 30 || c->series.dynamicCount != 52) state.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(c->series.pixels.data());
  }
  // Two bytes per pixel: 256 * 256 * 30 * 52 * 2 = 204,472,320 bytes for each iteration.
  state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 30 * 52 * 2);
}

// What the dialog does: index the folder, convert, write the series file.
void BM_DicomIndexConvertWrite256x256x30x52(benchmark::State& state) {
  // The series file sits beside the folder, with .img appended, and each iteration writes over it.
  const std::string out = largeFolder() + ".img";
  for (auto _ : state) {
    vorn::Expected<vorn::DicomIndex> index = vorn::indexDicomFolder(largeFolder());
    if (!index || index->allSeries().size() != 1) {
      state.SkipWithError("index failed");
      // Without an index there is nothing to convert, so the loop ends here instead of only
      // flagging the error.
      break;
    }
    vorn::Expected<vorn::DicomConversion> c = vorn::convertDicomSeries(*index, *index->allSeries().front());
    if (!c || !vorn::writeDicomConversion(out, *c)) state.SkipWithError("conversion failed");
  }
  std::error_code ec;
  fs::remove(out, ec);
  // Also removes the path that dicomSourcePath derives from the output, and ignores errors as the
  // line above does.
  fs::remove(vorn::dicomSourcePath(out), ec);
  state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 30 * 52 * 2);
}

}  // namespace

BENCHMARK(BM_DicomIndex5000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFirst4KOf5000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DicomConvert256x256x30x52)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DicomIndexConvertWrite256x256x30x52)->Unit(benchmark::kMillisecond);
// Supplies main, which parses the benchmark flags and runs the four benchmarks registered above.
BENCHMARK_MAIN();
