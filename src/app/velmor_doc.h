#pragma once
// The series document: one series with its file path, title and modified flag, and
// the ways it is opened, saved, renamed and closed.

#include <functional>
#include <string>
#include <vector>

#include "app/prompts.h"
#include "series/series.h"

namespace vorn {

inline constexpr char kSeriesFileFilter[] = "vorn files (*.img)|*.img||";
// Asked before a save would replace a file that changed on disk since this document read
// or wrote it (another import, another program); %s is the path. Cancel writes nothing.
inline constexpr char kFileChangedOnDiskQuestion[] =
    "%s has changed on disk since vorn opened or saved it.\nReplace it with the series of this window?";

// What a file on disk looked like when a document last read or wrote it.
struct DiskStamp {
  std::string path;
  long long modified = 0;  // modification time in the file system's own ticks
  long long size = -1;
  bool operator==(const DiskStamp&) const = default;
};
// The stamp of `path` now; size -1 when there is no such file.
DiskStamp diskStampOf(const std::string& path);

class CVelmorDoc;

// What changed in a document; one notification may carry several.
namespace document_change {
inline constexpr unsigned kPixels = 1;    // pixel values: views render the mosaic again
inline constexpr unsigned kHeader = 2;    // counts, layout or header fields: views take the document afresh
inline constexpr unsigned kDisplay = 4;   // stored display state (window, colour table, first image)
inline constexpr unsigned kModified = 8;  // the modified flag went on or off
inline constexpr unsigned kPath = 16;     // path and title
}  // namespace document_change

// The one change notification of a document. `source` is whoever made the change (a view
// that has already brought itself up to date ignores its own notifications); null when
// a command of the document or of the application made it.
struct DocumentChangeEvent {
  CVelmorDoc* document = nullptr;
  unsigned what = 0;
  const void* source = nullptr;
  bool has(unsigned flags) const { return (what & flags) != 0; }
};
using DocumentListener = std::function<void(const DocumentChangeEvent&)>;

class CVelmorDoc {
 public:
  CVelmorDoc() = default;
  ~CVelmorDoc();
  CVelmorDoc(const CVelmorDoc&) = delete;
  CVelmorDoc& operator=(const CVelmorDoc&) = delete;

  Series series;

  // Opens a series file. A missing file or a file without the series signature fails
  // silently; a file that cannot be read as a series is reported through `prompts`.
  // On success the series owns its pixels, the modified flag is clear and the path is
  // adopted (the document manager makes it the last opened series).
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

  // Asked by the document manager before the document closes (Close, the tab's close
  // button, Exit): false keeps it open. A long run reading the series sets it, to ask the
  // user whether to stop the run first. Empty: the document may always close.
  std::function<bool()> closeGuard;

  // Sets or clears the modified flag; a change of the flag is notified.
  void SetModifiedFlag(bool modified = true);
  bool IsModified() const { return modified_; }

  // The change notification. A command that edits the series calls `edited` once: it
  // marks the document modified and tells every listener what changed. `changed` tells
  // them without touching the flag (display state, or edits the document does not
  // count as modifications).
  void edited(unsigned what, const void* source = nullptr);
  void changed(unsigned what, const void* source = nullptr);
  // Listeners are called in the order they subscribed; the id unsubscribes.
  int subscribe(DocumentListener listener);
  void unsubscribe(int id);
  const std::string& GetPathName() const { return path_; }
  const std::string& GetTitle() const { return title_; }

  // Whether the document's file has changed on disk since the document last read or
  // wrote it (false when the file is gone or the document has no file).
  bool changedOnDisk() const;

  // The name of a series derived from this document's path.
  std::string derivedPath(const std::string& suffix) const;

 private:
  bool writeTo(const std::string& path, Prompts& prompts);

  void notify(unsigned what, const void* source);

  std::string path_;
  std::string title_;
  bool modified_ = false;
  DiskStamp stamp_;  // the file as this document last read or wrote it
  std::vector<std::pair<int, DocumentListener>> listeners_;
  int nextListenerId_ = 1;
};

}  // namespace vorn
