#pragma once
// The series document: one series with its file path, title and modified flag, and
// the ways it is opened, saved, renamed and closed.

#include <string>

#include "app/prompts.h"
#include "series/series.h"

namespace vorn {

inline constexpr char kSeriesFileFilter[] = "vorn files (*.img)|*.img||";

class CVelmorDoc {
 public:
  CVelmorDoc() = default;
  ~CVelmorDoc();
  CVelmorDoc(const CVelmorDoc&) = delete;
  CVelmorDoc& operator=(const CVelmorDoc&) = delete;

  Series series;

  // Opens a series file. A missing file or a file without the series signature fails
  // silently; a file that cannot be read as a series is reported through `prompts`.
  // On success the series owns its pixels, the modified flag is clear, the path is
  // adopted and this series becomes the lastOpenedSeries.
  bool OnOpenDocument(const std::string& path, Prompts& prompts);

  // Asks "Save changes to <path>?"; on OK writes the series to `path` and clears the
  // modified flag. On Cancel nothing is written and the save fails.
  bool OnSaveDocument(const std::string& path, Prompts& prompts);
  // Writes the series to `path` without asking and clears the modified flag.
  bool saveSilently(const std::string& path, Prompts& prompts);
  // The save-as dialog prefilled with the current path; on acceptance saves with the
  // confirmation and adopts the chosen path. Cancelling the dialog does nothing.
  bool saveAsPrompted(Prompts& prompts);
  // Sets the path and title; writes nothing and leaves the recent-file list alone.
  void renameSeries(const std::string& path);
  // Releases the pixel store when the series owns it.
  void OnCloseDocument();

  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  bool IsModified() const { return modified_; }
  const std::string& GetPathName() const { return path_; }
  const std::string& GetTitle() const { return title_; }

  // The name of a series derived from this document's path.
  std::string derivedPath(const std::string& suffix) const;

 private:
  bool writeTo(const std::string& path, Prompts& prompts);

  std::string path_;
  std::string title_;
  bool modified_ = false;
};

// The series most recently opened from a series file, or null when there is none or
// its document has been closed since.
Series* lastOpenedSeries();

}  // namespace vorn
