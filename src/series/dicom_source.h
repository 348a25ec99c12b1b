#pragma once
// What the loader remembers about the DICOM series a series file was made from: the
// series UID and key, the patient and study attributes (and a few acquisition ones), and
// the geometry of every image in the series file's order. It is kept in a small text
// file beside the series file ("X.img" -> "X.dicom-source"), so that a later export of
// that series (or of one derived from it) joins the source study.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "series/result.h"

namespace vorn {

struct DicomImageGeometry {
  bool known = false;
  std::array<double, 3> position{};     // ImagePositionPatient of the squared image's top-left pixel
  std::array<double, 6> orientation{};  // ImageOrientationPatient
};

struct DicomSourceRecord {
  std::string seriesInstanceUid;
  std::string seriesKey;
  // Attributes copied into exported images, as (tag "gggg,eeee", value) in tag order.
  std::vector<std::pair<std::string, std::string>> attributes;
  double rowSpacing = 0.0;     // PixelSpacing[0]
  double columnSpacing = 0.0;  // PixelSpacing[1]
  double sliceThickness = 0.0;
  // The images' matrix as acquired (Rows, Columns) before squaring; 0 in records written
  // before it was kept.
  int32_t rows = 0, columns = 0;
  std::vector<DicomImageGeometry> images;  // image k of the series file

  // The value of an attribute, or empty.
  std::string attribute(const std::string& tag) const;
};

// "X.img" -> "X.dicom-source"; a path without the ".img" ending gets the ending appended.
std::string dicomSourcePath(const std::string& seriesPath);

// Written through a temporary file.
Status writeDicomSource(const std::string& seriesPath, const DicomSourceRecord& record);
// No value when there is no record beside the series file, or it cannot be read.
std::optional<DicomSourceRecord> readDicomSource(const std::string& seriesPath);

}  // namespace vorn
