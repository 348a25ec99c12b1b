#pragma once
// The open documents of the application: which series are open, which one is active,
// which one was opened last, and the recent-file list. Every way of opening a series
// (File Open, the recent-file list, dropped files, imports, derived series) goes
// through `open`; closing asks about unsaved changes here. The desktop program shows
// what the manager says through its callbacks; it keeps no document list of its own.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prompts.h"
#include "app/velmor_doc.h"

namespace vorn {

// The recent-file list: most recent first, no duplicates, at most `capacity` entries.
class RecentFileList {
 public:
  explicit RecentFileList(int capacity = 9) : capacity_(capacity < 0 ? 0 : capacity) {}
  void add(const std::string& path);
  void remove(const std::string& path);
  void setEntries(const std::vector<std::string>& paths);  // trimmed to the capacity
  const std::vector<std::string>& entries() const { return entries_; }
  int capacity() const { return capacity_; }

 private:
  int capacity_;
  std::vector<std::string> entries_;
};

// The question before a modified document closes; %s is the document's title.
inline constexpr char kSaveBeforeCloseQuestion[] = "%s has unsaved changes.\nSave them before closing?";
// The question before a command writes a new file over the file of an open, modified
// document; %s is the document's title. OK closes the window without saving.
inline constexpr char kReplaceOpenSeriesQuestion[] =
    "%s is open and has unsaved changes.\nThe new file replaces it: close its window and discard the changes?";

class DocumentManager {
 public:
  explicit DocumentManager(int recentCapacity = 9);
  ~DocumentManager();
  DocumentManager(const DocumentManager&) = delete;
  DocumentManager& operator=(const DocumentManager&) = delete;

  // Callbacks for the windows: a document was opened (create its window), is about to
  // close (destroy its window), the active document changed, the recent list changed.
  std::function<void(CVelmorDoc&)> onOpened;
  std::function<void(CVelmorDoc&)> onClosing;
  std::function<void(CVelmorDoc*)> onActiveChanged;
  std::function<void()> onRecentChanged;

  // Opens a series file as a new document, which becomes the active and the last opened
  // one and enters the recent-file list. A file that is open already becomes the active
  // document instead; when that file has changed on disk since and the document holds no
  // changes of its own, the document is read afresh (its window closes and a new one
  // opens). A missing file fails silently, other failures are told through `prompts`;
  // null then.
  CVelmorDoc* open(const std::string& path, Prompts& prompts);
  // Opens entry `index` of the recent-file list; an entry that fails to open is removed.
  CVelmorDoc* openRecent(std::size_t index, Prompts& prompts);
  // File Open: the open dialog ("vorn files (*.img)"), then every chosen file.
  std::vector<CVelmorDoc*> openWithDialog(Prompts& prompts);
  // The opener that commands writing derived series are handed.
  std::function<void(const std::string&)> opener(Prompts& prompts);
  std::function<bool(const std::string&)> checkedOpener(Prompts& prompts);

  // File Save: the confirmed save to the current path (save-as when there is none).
  bool save(CVelmorDoc& doc, Prompts& prompts);
  // File Save As: the prompted save-as; the new path enters the recent-file list.
  bool saveAs(CVelmorDoc& doc, Prompts& prompts);

  // Close: a document whose closeGuard refuses stays open; a modified document asks
  // kSaveBeforeCloseQuestion (Yes saves with the confirmed save and closes only when that
  // succeeded, No closes, Cancel keeps it).
  // True when the document was closed.
  bool close(CVelmorDoc* doc, Prompts& prompts);
  // Exit: closes every document in turn as Close does; false (and the rest stays open)
  // as soon as one is kept.
  bool closeAll(Prompts& prompts);
  // Closes without asking (a command has written its result elsewhere).
  void discard(CVelmorDoc* doc);
  // Before a command writes a new file to `path`: the document open on that file (if
  // any) closes, after kReplaceOpenSeriesQuestion when it is modified, so no window goes
  // on showing, and later saving, the series the file held before. False (nothing
  // closed, nothing to be written) when the user keeps the document or its close guard
  // refuses.
  bool releaseFile(const std::string& path, Prompts& prompts);
  // The document open on `path`, or null.
  CVelmorDoc* findOpen(const std::string& path) const;

  const std::vector<std::unique_ptr<CVelmorDoc>>& documents() const { return documents_; }
  bool contains(const CVelmorDoc* doc) const;
  CVelmorDoc* active() const { return active_; }
  void setActive(CVelmorDoc* doc);
  // The series of the active document, or null.
  Series* activeSeries() const { return active_ ? &active_->series : nullptr; }
  // The series most recently opened from a series file, or null when it has been closed.
  Series* lastOpenedSeries() const { return lastOpened_ ? &lastOpened_->series : nullptr; }

  RecentFileList& recentFiles() { return recent_; }
  const RecentFileList& recentFiles() const { return recent_; }
  void addRecentFile(const std::string& path);
  void removeRecentFile(const std::string& path);

  // The manager of the running application, for entry points that a loaded library calls
  // without a context (the DICOM loader's data request); null when none is running.
  static DocumentManager* application();
  static void setApplication(DocumentManager* manager);

 private:
  void remove(CVelmorDoc* doc);

  std::vector<std::unique_ptr<CVelmorDoc>> documents_;
  CVelmorDoc* active_ = nullptr;
  CVelmorDoc* lastOpened_ = nullptr;
  RecentFileList recent_;
};

}  // namespace vorn
