#pragma once
// What the dicom-* subcommands share: indexing a folder with an optional progress line
// on stderr, and finding the series the user named.

#include <string>

#include "io/dicom/dicom_index.h"

namespace vorn::cli {

// Indexes `folder`; Failure when it cannot be read.
DicomIndex indexFolder(const std::string& folder, bool progress);

// The series with this short key or SeriesInstanceUID, or the only series of the folder
// when `keyOrUid` is empty. Failure with the reason otherwise.
const DicomSeriesEntry& pickSeries(const DicomIndex& index, const std::string& keyOrUid);

}  // namespace vorn::cli
