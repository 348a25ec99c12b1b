#pragma once
// The index of a DICOM folder tree: every image file found (recursively) is read up to
// its pixel data and grouped into patients -> studies -> series by their UIDs. A series
// whose images differ in orientation or matrix size is split into parts, each with its
// own key. Files that are not DICOM images are skipped without a word.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "series/result.h"

namespace vorn {

// One image of a series: a single-frame file or one frame of a multi-frame file.
struct DicomImageRef {
  int32_t file = 0;   // index into DicomIndex::files
  int32_t frame = 0;  // 0-based frame of that file
  bool hasPosition = false;
  std::array<double, 3> position{};  // ImagePositionPatient
  bool hasOrientation = false;
  std::array<double, 6> orientation{};  // ImageOrientationPatient (row, column cosines)
  int32_t rows = 0;
  int32_t columns = 0;
  int64_t acquisitionNumber = 0;
  int64_t instanceNumber = 0;
  double time = -1.0;  // seconds since midnight (frame or acquisition time); -1 unknown
  double rescaleSlope = 1.0;
  double rescaleIntercept = 0.0;
};

struct DicomFileInfo {
  std::string path;
  std::string transferSyntax;  // UID
  int32_t frames = 1;
  bool mosaic = false;  // Siemens mosaic (several slices tiled in one image)
};

// A series, or one part of a series split by orientation or matrix size.
struct DicomSeriesEntry {
  std::string key;  // short key: 8 hex digits from the SeriesInstanceUID, "-<part>" for a part
  std::string seriesInstanceUid;
  int32_t part = 0;        // 0: the whole series; 1, 2, ...: parts of a split series
  std::string partLabel;   // "transversal 256x256" etc. for a part; empty otherwise
  std::string seriesNumber;
  std::string description;
  std::string modality;
  std::string seriesDate;
  std::string seriesTime;
  int32_t rows = 0;
  int32_t columns = 0;
  bool mosaic = false;
  std::vector<DicomImageRef> images;
  int64_t imageCount() const { return int64_t(images.size()); }
};

struct DicomStudyEntry {
  std::string studyInstanceUid;
  std::string date;  // StudyDate, YYYYMMDD as stored
  std::string time;
  std::string description;
  std::string studyId;
  std::vector<DicomSeriesEntry> series;
};

struct DicomPatientEntry {
  std::string name;  // PatientName as stored ("Family^Given")
  std::string id;
  std::string birthDate;
  std::string sex;
  std::vector<DicomStudyEntry> studies;
};

struct DicomIndex {
  std::string folder;
  std::vector<DicomFileInfo> files;
  std::vector<DicomPatientEntry> patients;
  int64_t filesSeen = 0;     // regular files under the folder
  int64_t filesSkipped = 0;  // not DICOM, not an image, or unreadable
  bool cancelled = false;

  // The series (or part) with this short key, or the series with this SeriesInstanceUID
  // when it was not split. Null when none; *ambiguous is set when the UID names a series
  // split into parts (which are then named by their keys).
  const DicomSeriesEntry* findSeries(const std::string& keyOrUid, bool* ambiguous = nullptr) const;
  // Every series entry in listing order.
  std::vector<const DicomSeriesEntry*> allSeries() const;
  // The patient and study a series entry belongs to.
  const DicomPatientEntry* patientOf(const DicomSeriesEntry& series) const;
  const DicomStudyEntry* studyOf(const DicomSeriesEntry& series) const;
};

// Progress of a run: `done` of `total` items (files for the index, images for a conversion).
using DicomProgress = std::function<void(int64_t done, int64_t total)>;

// Indexes every regular file under `folder` (following no symbolic links out of it).
// `progress` is called from the calling thread after each file (it may be empty);
// `stop` (may be null) is checked between files: a stopped run returns what it has with
// `cancelled` set. Fails only when the folder cannot be read at all.
Expected<DicomIndex> indexDicomFolder(const std::string& folder, const DicomProgress& progress = {},
                                      const std::atomic<bool>* stop = nullptr);

// The short key of a SeriesInstanceUID (8 lower-case hex digits).
std::string dicomSeriesKey(const std::string& seriesInstanceUid);

// "Family^Given" -> "Family Given" (components joined by spaces, empty ones dropped,
// the ideographic and phonetic groups after '=' left out).
std::string dicomPersonName(const std::string& stored);

}  // namespace vorn
