// The loader's entry points: the dialog and the path it produced, and the export run into
// the DICOM database.

#include "imgfeed/imgfeed.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMessageBox>
#include <memory>
#include <mutex>
#include <string>

#include "imgfeed/dicom_dialog.h"
#include "imgfeed/loader_settings.h"
#include "io/dicom/dicom_database.h"

namespace {

using namespace vorn;

// The loader's state: the last produced path (owned here, handed out as UTF-16) and the
// database of the export run. The program calls in from its user-interface thread only.
struct LoaderState {
  std::u16string producedPath;
  bool hasProducedPath = false;
  DicomDatabase database;
  std::vector<std::string> runErrors;  // failures outside the database's own (opening, bitmaps)
};

LoaderState& state() {
  static LoaderState s;
  return s;
}

template <class Function>
Function programExport(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

// The dynamic count of the program's last opened series, when it has this matrix size.
std::optional<int32_t> lastOpenedDynamics(int32_t matrixSize) {
  const auto provideData = programExport<ProvideDataFunction>("ProvideData");
  if (!provideData) return std::nullopt;
  const SeriesDataRef ref = provideData();
  if (!ref.pixels || !ref.matrixSize || !ref.dynamicCount || *ref.matrixSize != matrixSize) return std::nullopt;
  return *ref.dynamicCount;
}

// The loader's callers may hand over null texts.
DicomStoreRequest request(const char* source, const char* temp, int32_t correct, int32_t ordering, int32_t imageNo,
                          int32_t seriesNo, const char* description) {
  return dicomStoreRequest(source ? source : "", temp ? temp : "", correct, ordering, imageNo, seriesNo,
                           description ? description : "");
}

// The size of a packed DIB as its header describes it (the program hands over one block).
std::size_t dibSize(const uint8_t* dib) {
  if (!dib) return 0;
  const auto u32 = [&](int at) {
    return uint32_t(dib[at]) | uint32_t(dib[at + 1]) << 8 | uint32_t(dib[at + 2]) << 16 | uint32_t(dib[at + 3]) << 24;
  };
  const uint32_t header = u32(0);
  const int64_t width = int32_t(u32(4));
  const int64_t height = std::abs(int64_t(int32_t(u32(8))));
  const uint32_t bits = uint32_t(dib[14]) | uint32_t(dib[15]) << 8;
  const uint32_t compression = u32(16);
  uint32_t colours = u32(32);
  if (header < 40 || header > 1024 || width <= 0 || width > 65535 || height > 65535) return 0;
  std::size_t size = header + (compression == 3 && header == 40 ? 12 : 0);
  if (bits <= 8) size += std::size_t(colours == 0 || colours > 256 ? 256 : colours) * 4;
  size += std::size_t((width * bits + 31) / 32 * 4) * std::size_t(height);
  return size;
}

}  // namespace

void OpenDicomDialogNew() {
  LoaderState& s = state();
  s.producedPath.clear();
  s.hasProducedPath = false;
  if (!qApp) return;
  imgfeed::DicomLoaderDialog dialog(QApplication::activeWindow());
  if (dialog.exec() == QDialog::Accepted && !dialog.producedPath().isEmpty()) {
    s.producedPath = dialog.producedPath().toStdU16String();
    s.hasProducedPath = true;
  }
}

const char16_t* ProvideString() {
  const LoaderState& s = state();
  return s.hasProducedPath ? s.producedPath.c_str() : nullptr;
}

void OpenDB() {
  LoaderState& s = state();
  s.runErrors.clear();
  if (const Status st = s.database.open(imgfeed::databaseFolder().toStdString()); !st)
    s.runErrors.push_back(st.message);
}

void Get16bitHandle(const int16_t* pixels, const char* sourceSeriesPath, const char* tempPath,
                    int32_t correctForDynamics, int32_t orderingNumber, int32_t newImageNumber, int32_t newSeriesNumber,
                    const char* seriesDescription, int32_t matrixSize, int16_t windowCentre, int16_t windowWidth) {
  DicomStoreRequest r = request(sourceSeriesPath, tempPath, correctForDynamics, orderingNumber, newImageNumber,
                                newSeriesNumber, seriesDescription);
  r.fallbackDynamicCount = lastOpenedDynamics(matrixSize);
  state().database.store16bit(pixels, matrixSize, windowCentre, windowWidth, r);
}

void GetBitmapHandle(const uint8_t* dib, const char* sourceSeriesPath, const char* tempPath, int32_t correctForDynamics,
                     int32_t orderingNumber, int32_t newImageNumber, int32_t newSeriesNumber,
                     const char* seriesDescription) {
  LoaderState& s = state();
  Expected<RgbImage> image = decodeDib(dib, dibSize(dib));
  if (!image) {
    s.runErrors.push_back(image.message());  // told with the database's failures at CloseDB
    return;
  }
  s.database.storeRgb(*image, request(sourceSeriesPath, tempPath, correctForDynamics, orderingNumber, newImageNumber,
                                      newSeriesNumber, seriesDescription));
}

void CloseDB() {
  LoaderState& s = state();
  std::vector<std::string> errors = s.runErrors;
  errors.insert(errors.end(), s.database.errors().begin(), s.database.errors().end());
  const std::string folder = s.database.folder();
  s.database.close();
  s.runErrors.clear();
  if (!errors.empty() && qApp) {
    QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("imgfeed"),
                         QStringLiteral("%1 image(s) could not be stored in the DICOM database %2:\n%3")
                             .arg(errors.size())
                             .arg(QString::fromStdString(folder), QString::fromStdString(errors.front())));
  }
  if (const auto refresh = programExport<RefreshScreenFunction>("RefreshScreen")) refresh();
}
