/*
 * Moves the export dialog's settings to and from its controls and runs one DICOM export over the
 * view. exportDicom sets the view to a single tile, opens the loader's database and, for each
 * image, redraws the view. It then names a temporary file and passes either a colour screenshot
 * (packed by packDib) or a copy of the raw pixels, with an ordering number and window, to the
 * loader. The dialog's live fields, the clock, the screenshot and the status line come in through
 * hooks. A single finish step closes the database and restores the view's layout on every exit,
 * including exceptions.
 */
#include "app/dicom_export.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/dialog_exchange.h"

namespace vorn {

namespace {
namespace fs = std::filesystem;

// localtime_r fills a caller-owned tm, so repeated calls share no static buffer. This clock is
// used only when the hooks supply none.
std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
}  // namespace

void SnapDicomSettings::prepareForCommand() {
  newImageNo = 1;
  newSeriesNo = 1000;
  correctForDynamics = 0;
  deleteTempFiles = 1;
  exportMode = 0;
  colourExport = 1;
  dynamicsPerSlice = 50;
}

SnapDicomControls snapDicomControls(const SnapDicomSettings& d) {
  SnapDicomControls c;
  c.seriesRadio = d.exportMode == 0;
  c.singleRadio = d.exportMode == 1;
  c.newSeriesNo = formatIntField(d.newSeriesNo);
  c.newImageNo = formatIntField(d.newImageNo);
  c.seriesDescription = d.seriesDescription;
  c.rgb = d.colourExport != 0;
  c.correctForDynamics = d.correctForDynamics != 0;
  c.dynamicsPerSlice = formatIntField(d.dynamicsPerSlice);
  c.deleteTempFiles = d.deleteTempFiles != 0;
  return c;
}

// All three edits are parsed before any member is written, so one bad entry leaves the settings
// untouched. When neither radio is set, exportMode keeps its earlier value.
std::optional<std::string> readSnapDicomControls(const SnapDicomControls& c, SnapDicomSettings& d) {
  const auto series = parseIntField(c.newSeriesNo);
  const auto image = parseIntField(c.newImageNo);
  const auto dynamics = parseIntField(c.dynamicsPerSlice);
  if (!series || !image || !dynamics) return std::string(kEnterIntegerMessage);
  if (c.seriesRadio) d.exportMode = 0;
  if (c.singleRadio) d.exportMode = 1;
  d.newSeriesNo = *series;
  d.newImageNo = *image;
  d.seriesDescription = c.seriesDescription;
  d.colourExport = c.rgb ? 1 : 0;
  d.correctForDynamics = c.correctForDynamics ? 1 : 0;
  d.dynamicsPerSlice = *dynamics;
  d.deleteTempFiles = c.deleteTempFiles ? 1 : 0;
  return std::nullopt;
}

// dynamicsPerSlice and deleteTempFiles are not copied, because the run reads them live from the
// dialog through its hooks.
DicomExportArgs DicomExportArgs::from(const SnapDicomSettings& d) {
  DicomExportArgs a;
  a.newImageNo = d.newImageNo;
  a.newSeriesNo = d.newSeriesNo;
  a.exportMode = d.exportMode;
  a.correctForDynamics = d.correctForDynamics;
  a.seriesDescription = d.seriesDescription;
  a.colourExport = d.colourExport;
  return a;
}

std::string dicomExportFileName(const TextField<25>& patientName, const std::tm& now, int32_t firstImage) {
  std::string name;
  for (char c : fieldText(patientName)) {
    // Each character found in the set is dropped. For example, "A B/C" becomes "ABC".
    if (std::strchr("/*?\"<>| ", c)) continue;
    name += c;
  }
  char stamp[64];
  // tm_mon counts from 0, hence the +1, and tm_year counts from 1900, so taking it modulo 100
  // leaves two digits. The fixed part plus an int of at most 11 characters and ".dcm" fits in 64
  // bytes.
  std::snprintf(stamp, sizeof stamp, "-%02d%02d%02d%02d%02d%02d%d.dcm", now.tm_mon + 1, now.tm_mday,
                now.tm_year % 100, now.tm_hour, now.tm_min, now.tm_sec, firstImage);
  return name + stamp;
}

std::string dicomSourceSeriesPath(const std::string& seriesPath) {
  // For example, "scan---filtered.img" gives "scan.img".
  const std::size_t cut = seriesPath.find("---");
  if (cut == std::string::npos) return seriesPath;
  return seriesPath.substr(0, cut) + ".img";
}

int16_t dicomWindowCentre(int16_t lower, int16_t upper) {
  // The difference and the half are taken in 32 bits, so they cannot overflow int16. For example,
  // lower -100 and upper 300 give -100 + 400 / 2 = 100. The result goes back to 16 bits through
  // the unsigned types, keeping the low 16 bits.
  return int16_t(uint16_t(uint32_t(int32_t(lower) + (int32_t(upper) - int32_t(lower)) / 2)));
}

int16_t dicomWindowWidth(int16_t lower, int16_t upper) {
  return int16_t(uint16_t(uint32_t(int32_t(upper) - int32_t(lower))));
}

int32_t DicomOrdering::next16bit(int32_t firstImage, int32_t sliceCount, bool correctForDynamics,
                                 int32_t dynamicsPerSlice) {
  if (!correctForDynamics) return firstImage;
  // A zero slice count gives r = 0 instead of dividing by zero. With 3 slices and 4 dynamics per
  // slice, images 0 to 5 give 0, 4, 8, 1, 5, 9. The counter starts at -1, so the first r = 0 image
  // raises it to 0.
  const int32_t r = sliceCount > 0 ? firstImage % sliceCount : 0;
  if (r == 0) ++counter_;
  return r * dynamicsPerSlice + counter_;
}

int32_t DicomOrdering::colour(int32_t firstImage, bool correctForDynamics, int32_t dynamicsPerSlice) {
  return correctForDynamics ? firstImage * dynamicsPerSlice : firstImage;
}

std::string dicomTempFolder(const std::string& executableFolder) {
  std::error_code ec;
  const fs::path beside = fs::path(executableFolder) / kDicomTempFolderName;
  fs::create_directories(beside, ec);
  // The executable's folder is used only when, after the create attempt, it is a directory this
  // process may write into and enter. The fallback path is returned without being created, because
  // exportDicom creates whatever folder it is given.
  if (fs::is_directory(beside, ec) && ::access(beside.c_str(), W_OK | X_OK) == 0) return beside.string();
  fs::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    cache = fs::path(home) / ".cache";
  } else {
    // On failure this leaves cache empty, so the result becomes the relative "vorn/Temp-DICOM".
    cache = fs::temp_directory_path(ec);
  }
  return (cache / "vorn" / kDicomTempFolderName).string();
}

std::vector<uint8_t> packDib(int32_t width, int32_t height, const uint8_t* rgb, std::size_t stride) {
  // Each row is padded to a multiple of 4 bytes. For example, width 5 needs 15 bytes and gives
  // ((120 + 31) / 32) * 4 = 16.
  const std::size_t rowBytes = ((std::size_t(width) * 24 + 31) / 32) * 4;
  // The 40-byte header comes first and the rows follow. Zero filling leaves the padding and the
  // unset header fields, compression included, at 0.
  std::vector<uint8_t> dib(40 + rowBytes * std::size_t(height), 0);
  const auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) dib[at + std::size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(width));
  put32(8, uint32_t(height));
  dib[12] = 1;   // planes
  dib[14] = 24;  // bits per pixel
  put32(20, uint32_t(rowBytes * std::size_t(height)));
  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* in = rgb + std::size_t(r) * stride;
    // DIB rows are stored bottom-up, so input row r lands at row height - 1 - r.
    uint8_t* out = dib.data() + 40 + rowBytes * std::size_t(height - 1 - r);
    for (int32_t c = 0; c < width; ++c) {
      // The input is RGB and a DIB pixel is BGR, so the first and third bytes swap.
      out[3 * c] = in[3 * c + 2];
      out[3 * c + 1] = in[3 * c + 1];
      out[3 * c + 2] = in[3 * c];
    }
  }
  return dib;
}

DicomExportOutcome exportDicom(ViewState& view, const CVelmorDoc& doc, const DicomExportArgs& args,
                               DicomExportHooks& hooks) {
  const Series& series = doc.series;
  Prompts& prompts = *hooks.prompts;
  DicomLoaderCalls& loader = *hooks.loader;
  const auto status = [&](const std::string& text) {
    if (hooks.status) hooks.status(text);
  };
  DicomExportOutcome outcome;

  // 1. Wait cursor; the layout saved and set to one tile from image 0.
  WaitCursor wait(prompts);
  const int32_t savedColumns = view.mosaicColumns;
  const int32_t savedRows = view.mosaicRows;
  const int32_t savedFirst = view.firstImage;
  view.mosaicColumns = 1;
  view.mosaicRows = 1;
  view.firstImage = 0;

  // Every way out: close the database, restore the layout, "Ready!", close the dialog,
  // refresh (the wait cursor ends with `wait`).
  bool databaseOpen = false;
  // finish runs exactly once, either after run returns or in the catch before the rethrow, so the
  // layout and database are restored even when a loader call throws.
  const auto finish = [&] {
    if (databaseOpen) loader.closeDB();
    databaseOpen = false;
    view.mosaicColumns = savedColumns;
    view.mosaicRows = savedRows;
    view.firstImage = savedFirst;
    status(kDicomExportReady);
    if (hooks.finished) hooks.finished();
    outcome.refresh = view.refreshScreen(series);
  };

  const auto run = [&]() -> bool {
    // 2. The temporary folder.
    std::error_code ec;
    fs::create_directories(hooks.tempFolder, ec);

    // 3. The count; single mode restores the layout at once.
    int64_t count = series.imageCount();
    // Single mode exports only the image in the top-left tile of the user's own layout, so the
    // view goes back to its saved layout and the loop runs once.
    const bool single = args.exportMode == 1;
    if (single) {
      view.mosaicColumns = savedColumns;
      view.mosaicRows = savedRows;
      view.firstImage = savedFirst;
      count = 1;
    }

    // 4. Open the database.
    loader.openDB();
    // The flag is set only after openDB returns, so finish calls closeDB only for a database that
    // was opened.
    databaseOpen = true;

    // 5. The images.
    DicomOrdering ordering;
    int32_t newImageNo = args.newImageNo;
    const std::string sourcePath = dicomSourceSeriesPath(doc.GetPathName());
    const int64_t n2 = series.pixelsPerImage();
    for (int64_t k = 0; k < count; ++k) {
      // The view is redrawn for the current firstImage before each image, so a screenshot shows
      // that image.
      view.redraw(series);
      std::optional<std::vector<uint8_t>> bitmap;
      if (args.colourExport) {
        // The side is the zoomed matrix size, truncated. For example, 256 at zoom 1.5 gives 384.
        const int side = int(float(series.matrixSize) * view.zoomFactor);
        if (hooks.screenshot) bitmap = hooks.screenshot(view, series, side);
        // A missing screenshot hook or a failed screenshot ends the run with completed false.
        if (!bitmap) return false;
      }
      const std::tm now = hooks.now ? hooks.now() : localNow();
      const std::string fileName = dicomExportFileName(series.patientName, now, view.firstImage);
      const std::string tempPath = (fs::path(hooks.tempFolder) / fileName).string();
      char line[512];
      std::snprintf(line, sizeof line, kDicomExportProcessing, fileName.c_str());
      status(line);

      // These hooks are read again for each image, so a change made in the dialog during the run
      // applies to the images that follow.
      const int dynamicsPerSlice = hooks.dynamicsPerSlice ? hooks.dynamicsPerSlice() : 1;
      if (args.colourExport) {
        const int32_t number = DicomOrdering::colour(view.firstImage, args.correctForDynamics != 0, dynamicsPerSlice);
        loader.getBitmapHandle(bitmap->data(), sourcePath, tempPath, args.correctForDynamics, number, newImageNo,
                               args.newSeriesNo, args.seriesDescription);
      } else {
        const int64_t image = view.firstImage;
        // An index outside the series ends the run without a message. In single mode this can
        // happen when the top-left image is the last one.
        if (image < 0 || image >= series.imageCount()) return false;
        const std::vector<int16_t> copy(series.image(image), series.image(image) + n2);
        const int32_t number =
            ordering.next16bit(view.firstImage, series.sliceCount, args.correctForDynamics != 0, dynamicsPerSlice);
        loader.get16bitHandle(copy.data(), sourcePath, tempPath, args.correctForDynamics, number, newImageNo,
                              args.newSeriesNo, args.seriesDescription, series.matrixSize,
                              dicomWindowCentre(view.windowLower, view.windowUpper),
                              dicomWindowWidth(view.windowLower, view.windowUpper));
      }
      ++outcome.imagesExported;
      ++newImageNo;
      if (hooks.deleteTempFiles && hooks.deleteTempFiles()) {
        // remove returns false when the file is already gone, and that case is reported as "no
        // such file" and ends the run.
        if (!fs::remove(tempPath, ec) || ec) {
          prompts.message("Cannot delete " + tempPath + (ec ? ": " + ec.message() : std::string(": no such file")) +
                          ".");
          return false;
        }
      }
      // Advancing firstImage moves the single tile to the next image for the following pass.
      ++view.firstImage;
    }
    return true;
  };
  try {
    outcome.completed = run();
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return outcome;
}

std::string dicomExportNote(int imagesExported, const std::string& databaseFolder) {
  // For example, 1 gives "1 DICOM image was" and 3 gives "3 DICOM images were".
  return std::to_string(imagesExported) + (imagesExported == 1 ? " DICOM image was" : " DICOM images were") +
         " stored in the DICOM database:\n" + databaseFolder;
}

}  // namespace vorn
