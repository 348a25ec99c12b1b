#pragma once
// The index of a DICOM folder tree: every image file found (recursively) is read up to
// its pixel data and grouped into patients -> studies -> series by their UIDs. Files
// without a SeriesInstanceUID (anonymised ones often lack it) are grouped by patient,
// study date and time, series number and description, orientation and matrix instead;
// without a StudyInstanceUID the study is the patient's study of that date and time. A
// series whose images differ in orientation or matrix size is split into parts, each with
// its own key. Files that are not DICOM images are skipped, each with its reason.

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
  // Short key: 8 hex digits from the SeriesInstanceUID (or, for files without one, from
  // the attributes they are grouped by), "-<part>" for a part.
  std::string key;
  std::string seriesInstanceUid;  // empty for files grouped without one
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
  std::string studyInstanceUid;  // empty for files without one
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

// A file the index left out, and why ("not a DICOM file", "no image: no rows and
// columns", ...).
struct DicomSkippedFile {
  std::string path;
  std::string reason;
};

struct DicomIndex {
  std::string folder;
  std::vector<DicomFileInfo> files;
  std::vector<DicomPatientEntry> patients;
  int64_t filesSeen = 0;     // regular files under the folder
  int64_t filesSkipped = 0;  // not DICOM, not an image, or unreadable
  std::vector<DicomSkippedFile> skipped;  // those files in path order, with their reasons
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

// Indexes every regular file under `folder` (following no symbolic links out of it). No
// element value larger than the file holding it is ever read, so a folder costs at most a
// few times its largest file in memory.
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
