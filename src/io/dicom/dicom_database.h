#pragma once
// The loader's DICOM database: a folder into which exported images are stored as DICOM
// files. One export run is bracketed by open() and close(); each store call writes one
// image to the temporary file the program names and then files a copy in the database,
// in a folder per new series, never replacing a file that is there.
//
// 16-bit images become MR images marked DERIVED\SECONDARY with the given window; colour
// screenshots become secondary-capture RGB images. Every series gets new series and
// instance UIDs. When the source series file was made from DICOM (its source record,
// see dicom_source.h), the images join the source study: its patient and study
// attributes, frame of reference and the geometry of the source image the ordering
// number names. Otherwise the patient name comes from the series header and the geometry
// is made up from the series' spacing.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "series/result.h"

namespace vorn {

// The arguments of one store call, in the order the loader's entry points take them.
struct DicomStoreRequest {
  std::string sourceSeriesPath;  // the series file the exported series was made from
  std::string tempPath;          // the temporary DICOM file the program names
  int32_t correctForDynamics = 0;
  int32_t orderingNumber = 0;  // index of the source image (slice * D + dynamic of the source)
  int32_t newImageNumber = 1;
  int32_t newSeriesNumber = 1000;
  std::string seriesDescription;
  // Used when the source series file cannot be read: its dynamic count, for the slice
  // an ordering number stands for.
  std::optional<int32_t> fallbackDynamicCount;
};

// The request of one image from the arguments of the loader's store calls.
DicomStoreRequest dicomStoreRequest(std::string source, std::string temp, int32_t correct, int32_t ordering,
                                    int32_t imageNo, int32_t seriesNo, std::string description);

// A screenshot decoded from a device-independent bitmap: RGB triples, rows top-down.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
};

// Decodes a packed DIB (BITMAPINFOHEADER, colour table for 8 bits or fewer, uncompressed
// rows; 8, 24 and 32 bits per pixel; bottom-up or top-down). `size` bounds every read;
// a damaged header fails.
Expected<RgbImage> decodeDib(const uint8_t* dib, std::size_t size);

class DicomDatabase {
 public:
  // Opens the database in `folder` (created when missing); a run already open is closed.
  Status open(const std::string& folder);
  // Ends the run: the files of the run stay, the series UIDs are forgotten.
  void close();
  bool isOpen() const { return open_; }
  const std::string& folder() const { return folder_; }

  // Stores an N x N image of signed 16-bit values (row-major, top row first).
  Status store16bit(const int16_t* pixels, int32_t matrixSize, int16_t windowCentre, int16_t windowWidth,
                    const DicomStoreRequest& request);
  // Stores a colour screenshot.
  Status storeRgb(const RgbImage& image, const DicomStoreRequest& request);

  // Files written into the database during this run, in order.
  const std::vector<std::string>& storedFiles() const { return stored_; }
  // Messages of the store calls that failed during this run.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  struct SeriesState {
    std::string uid;
    std::string folder;
  };
  SeriesState& seriesFor(int32_t number, const std::string& description, bool colour);
  Status file(const std::string& tempPath, const std::string& seriesFolder, int32_t imageNumber);
  Status fail(const std::string& message);

  bool open_ = false;
  std::string folder_;
  std::string runStudyUid_;  // for series without a DICOM source
  std::string runFrameUid_;
  std::map<std::tuple<int32_t, std::string, bool>, SeriesState> series_;
  std::vector<std::string> stored_;
  std::vector<std::string> errors_;
};

// A new UID under the root 2.25 (a random 128-bit number in decimal).
std::string newDicomUid();

}  // namespace vorn
