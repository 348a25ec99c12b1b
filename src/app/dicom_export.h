#pragma once
// "Save DICOM": the export dialog's fields (CSnapDicomDlg) and the view's export run
// (exportDicom), which hands every image of the series, or the one in the top-left tile,
// to the DICOM loader: raw 16-bit pixels with the display window, or a colour
// screenshot of the image as the view draws it. The loader's entry points come in
// through DicomLoaderCalls, the screenshot and the dialog's live fields through
// DicomExportHooks, so the run is the same in the desktop program, vorn-cli and tests.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/prompts.h"
#include "app/velmor_doc.h"
#include "viewer/view_state.h"

namespace vorn {

inline constexpr char kSaveDicomCaption[] = "Save DICOM";
inline constexpr char kDicomTempFolderName[] = "Temp-DICOM";
inline constexpr char kDicomExportProcessing[] = "Processing: %s ...";
inline constexpr char kDicomExportReady[] = "Ready!";
inline constexpr char kDefaultSeriesDescription[] = "PROCESSED SCAN";
// The private message the dialog posts to its view (WM_USER + 0x16).
inline constexpr int kWmDicomExport = 0x416;

// The members of the export dialog CSnapDicomDlg, one object per view for its lifetime.
struct SnapDicomSettings {
  int exportMode = -1;  // 0: the whole series ("Save document as DICOM series"), 1: the top-left image
  int newSeriesNo = 0;
  int newImageNo = 0;
  std::string seriesDescription = kDefaultSeriesDescription;
  int colourExport = 1;  // 1: colour screenshots ("RGB DICOM"), 0: 16-bit pixels
  int correctForDynamics = 0;
  int dynamicsPerSlice = 1;
  int deleteTempFiles = 0;

  // What command 32859 sets before it shows the dialog (the description is kept).
  void prepareForCommand();
};

// What the dialog's controls show: radios 1100 / 1010, edits 1097, 1098, 1102 and 1157,
// check boxes 1104, 1099 and 1103.
struct SnapDicomControls {
  bool seriesRadio = false;  // 1100 "Save document as DICOM series"
  bool singleRadio = false;  // 1010 "Save single DICOM image [top left]"
  std::string newSeriesNo;   // 1097
  std::string newImageNo;    // 1098
  std::string seriesDescription;  // 1102
  bool rgb = false;               // 1104 "RGB DICOM"
  bool correctForDynamics = false;  // 1099 "Correct for N dynamics"
  std::string dynamicsPerSlice;     // 1157
  bool deleteTempFiles = false;     // 1103 "Delete files from Temp-DIR"
};

// The controls as the members set them.
SnapDicomControls snapDicomControls(const SnapDicomSettings& dialog);
// Reads every control into the members. An edit that holds no integer leaves every
// member as it was and gives kEnterIntegerMessage.
std::optional<std::string> readSnapDicomControls(const SnapDicomControls& controls, SnapDicomSettings& dialog);

// The loader's entry points an export run calls, in this order: openDB once, one
// get16bitHandle or getBitmapHandle per image, closeDB once. Results are not used.
class DicomLoaderCalls {
 public:
  virtual ~DicomLoaderCalls() = default;
  virtual void openDB() = 0;
  virtual void get16bitHandle(const int16_t* pixels, const std::string& sourceSeriesPath,
                              const std::string& tempPath, int32_t correctForDynamics, int32_t orderingNumber,
                              int32_t newImageNumber, int32_t newSeriesNumber, const std::string& seriesDescription,
                              int32_t matrixSize, int16_t windowCentre, int16_t windowWidth) = 0;
  // `dib`: a packed device-independent bitmap (see packDib).
  virtual void getBitmapHandle(const uint8_t* dib, const std::string& sourceSeriesPath, const std::string& tempPath,
                               int32_t correctForDynamics, int32_t orderingNumber, int32_t newImageNumber,
                               int32_t newSeriesNumber, const std::string& seriesDescription) = 0;
  virtual void closeDB() = 0;
};

// The arguments the view's handler of the dialog's message passes to exportDicom.
struct DicomExportArgs {
  int newImageNo = 1;
  int newSeriesNo = 1000;
  int exportMode = 0;
  int correctForDynamics = 0;
  std::string seriesDescription = kDefaultSeriesDescription;
  int colourExport = 1;

  static DicomExportArgs from(const SnapDicomSettings& dialog);
};

struct DicomExportHooks {
  DicomLoaderCalls* loader = nullptr;
  Prompts* prompts = nullptr;  // wait cursor, status line text, file error messages
  std::string tempFolder;      // where the temporary DICOM files are named
  // The picture of the view as drawn on screen, its top-left `side` x `side` pixels, as
  // a packed DIB; no value when it cannot be made (the run then ends).
  std::function<std::optional<std::vector<uint8_t>>(const ViewState&, const Series&, int side)> screenshot;
  // The dialog's fields read while the run goes on.
  std::function<int()> dynamicsPerSlice = [] { return 1; };
  std::function<bool()> deleteTempFiles = [] { return false; };
  // The dialog's status line.
  std::function<void(const std::string&)> status;
  // The local time for the file names (taken anew for each image).
  std::function<std::tm()> now;
  // The end of the run: the dialog window is destroyed.
  std::function<void()> finished;
};

struct DicomExportOutcome {
  int imagesExported = 0;
  bool completed = false;  // false when the run ended early (the message was shown)
  ViewResponse refresh;    // the full refresh that ends every run
};

// Runs one export on the view of `doc`: the wait cursor, the 1 x 1 layout from image 0
// (series mode), the temporary folder, OpenDB, per image the file name, the status
// line, the loader call and the deletion of the temporary file when asked, then CloseDB,
// the layout restored, "Ready!", the dialog closed and the full refresh. Every way out of
// the run closes the database, restores the view and ends the wait cursor.
DicomExportOutcome exportDicom(ViewState& view, const CVelmorDoc& doc, const DicomExportArgs& args,
                               DicomExportHooks& hooks);

// The note after an export: how many images went into which database folder.
std::string dicomExportNote(int imagesExported, const std::string& databaseFolder);

// The temporary file name: the patient name up to its first NUL (at most 25 characters)
// without / * ? " < > | and spaces, a hyphen, MMDDYY and HHMMSS of `now`, the first shown
// image, ".dcm".
std::string dicomExportFileName(const TextField<25>& patientName, const std::tm& now, int32_t firstImage);
// The source series path the loader gets: a derived series' path cut before its first
// "---" with ".img" appended; other paths unchanged.
std::string dicomSourceSeriesPath(const std::string& seriesPath);
int16_t dicomWindowCentre(int16_t lower, int16_t upper);
int16_t dicomWindowWidth(int16_t lower, int16_t upper);

// The ordering numbers of one run.
class DicomOrdering {
 public:
  // 16-bit mode: the first shown image, or with correctForDynamics r * dynamicsPerSlice +
  // counter, r = first shown image mod S, the counter (from -1) counting the r = 0 images.
  int32_t next16bit(int32_t firstImage, int32_t sliceCount, bool correctForDynamics, int32_t dynamicsPerSlice);
  // Colour mode: the first shown image, times dynamicsPerSlice with correctForDynamics.
  static int32_t colour(int32_t firstImage, bool correctForDynamics, int32_t dynamicsPerSlice);

 private:
  int32_t counter_ = -1;
};

// "Temp-DICOM" in the executable's folder when that folder can be written, otherwise
// "Temp-DICOM" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache) under "vorn".
std::string dicomTempFolder(const std::string& executableFolder);

// A packed 24-bit DIB (BITMAPINFOHEADER, bottom-up rows of BGR padded to 4 bytes) from
// RGB rows top-down (`stride` bytes apart).
std::vector<uint8_t> packDib(int32_t width, int32_t height, const uint8_t* rgbTopDown, std::size_t stride);

}  // namespace vorn
