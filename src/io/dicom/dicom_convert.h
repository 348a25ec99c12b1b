#pragma once
// Converting one indexed DICOM series (or part) into a series: slices ordered by their
// position along the slice normal, the images of one position in acquisition order
// (acquisition number, instance number, then time), S = positions and D = images per
// position. Images are squared as the NIfTI import squares them (centred in an N x N
// tile, N = max(rows, columns)); rescale slope and intercept are applied, and values
// that do not fit 16 bits are scaled by 10000 / (max - min) as the NIfTI import does.
// Header fields come from the attributes of the first image.

#include <atomic>
#include <string>

#include "io/dicom/dicom_index.h"
#include "series/dicom_source.h"
#include "series/result.h"
#include "series/series.h"

namespace vorn {

struct DicomConversion {
  Series series;
  DicomSourceRecord source;  // what an export of the series needs later
  float scale = 1.0f;        // 1 unless the values had to be scaled into 16 bits
};

// Fails with a message for a mosaic, a series whose positions hold different image
// counts, an unsupported transfer syntax (named), colour images, a truncated or
// malformed file, or a series too large for a series file. `progress` counts images.
// A stopped run fails with kDicomConversionCancelled.
Expected<DicomConversion> convertDicomSeries(const DicomIndex& index, const DicomSeriesEntry& entry,
                                             const DicomProgress& progress = {},
                                             const std::atomic<bool>* stop = nullptr);

inline constexpr char kDicomConversionCancelled[] = "Conversion cancelled.";

// The series file name for a series: patient name, series number and description,
// with characters other than letters, digits, '-', '_' and '.' turned into '_', ending
// ".img" ("Doe_John-7-t1_se.img"); a part of a split series adds its number.
std::string dicomSeriesFileName(const DicomPatientEntry& patient, const DicomSeriesEntry& series);

// A path in `folder` for the series: the file name above, or, when a file of that name
// exists and was not made from the same series (its source record names another
// series, or it has none), the name with "-2", "-3", ... before ".img".
std::string dicomSeriesOutputPath(const std::string& folder, const DicomPatientEntry& patient,
                                  const DicomSeriesEntry& series);

// Writes the converted series (the import's direct writer layout) and its source record.
Status writeDicomConversion(const std::string& path, const DicomConversion& conversion);

}  // namespace vorn
