/*
 * Implements the document: the series read from a file, its path, title and modified flag, and a
 * disk stamp (size and write time) of the file it stands for. Every change goes out through notify
 * to the subscribed listeners as a bit set. Saving runs saveAsPrompted, then OnSaveDocument (which
 * confirms), then writeTo, which compares the stamp before overwriting and refreshes it
 * afterwards. renameSeries stamps a new path before switching to it.
 */
#include "app/velmor_doc.h"

#include <cstdio>
#include <filesystem>

#include "series/derived_path.h"
#include "series/series_file.h"

namespace vorn {

// On any filesystem error only the path is filled in, and size and time keep DiskStamp's initial
// values. changedOnDisk and writeTo ignore a stamp whose size is negative.
DiskStamp diskStampOf(const std::string& path) {
  DiskStamp stamp;
  stamp.path = path;
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return stamp;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return stamp;
  stamp.size = (long long)size;
  stamp.modified = (long long)time.time_since_epoch().count();
  return stamp;
}

CVelmorDoc::~CVelmorDoc() = default;

bool CVelmorDoc::changedOnDisk() const {
  // Returns false for an unnamed document, for one whose stamp belongs to another path, and when
  // the file can no longer be read.
  if (path_.empty() || stamp_.path != path_) return false;
  const DiskStamp now = diskStampOf(path_);
  return now.size >= 0 && now != stamp_;
}

void CVelmorDoc::SetModifiedFlag(bool modified) {
  // Notifies only when the flag really changes, so repeated calls with the same value are silent.
  if (modified_ == modified) return;
  modified_ = modified;
  notify(document_change::kModified, nullptr);
}

void CVelmorDoc::edited(unsigned what, const void* source) {
  // The modified bit is added only on the change to modified, so listeners see it once. Two pixel
  // edits in a row give kPixels|kModified, then kPixels.
  if (!modified_) what |= document_change::kModified;
  modified_ = true;
  notify(what, source);
}

void CVelmorDoc::changed(unsigned what, const void* source) { notify(what, source); }

int CVelmorDoc::subscribe(DocumentListener listener) {
  listeners_.emplace_back(nextListenerId_, std::move(listener));
  // Ids grow by one per subscription and are not reused, so unsubscribing a stale id removes
  // nothing.
  return nextListenerId_++;
}

void CVelmorDoc::unsubscribe(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void CVelmorDoc::notify(unsigned what, const void* source) {
  // An empty change set notifies nobody.
  if (what == 0) return;
  const DocumentChangeEvent event{this, what, source};
  // A listener may unsubscribe while it is called; work on a copy.
  const auto listeners = listeners_;
  for (const auto& entry : listeners) entry.second(event);
}

bool CVelmorDoc::OnOpenDocument(const std::string& path, Prompts& prompts) {
  Expected<Series> read = readSeriesFile(path);
  if (!read) {
    // A silent failure returns false without any message.
    if (!read.silent()) prompts.message(read.message());
    return false;
  }
  series = std::move(read.value());
  series.ownsPixels = true;
  // The stamp is taken before renameSeries, so renameSeries finds a matching path and keeps this
  // stamp.
  stamp_ = diskStampOf(path);
  renameSeries(path);
  SetModifiedFlag(false);
  changed(document_change::kPixels | document_change::kHeader);
  return true;
}

bool CVelmorDoc::writeTo(const std::string& path, Prompts& prompts) {
  // A file that changed under this window (rewritten by an import, another program) is
  // not replaced without asking: the window's series may be the stale one.
  if (stamp_.path == path) {
    const DiskStamp now = diskStampOf(path);
    if (now.size >= 0 && now != stamp_) {
      char text[4096];
      std::snprintf(text, sizeof text, kFileChangedOnDiskQuestion, path.c_str());
      if (!prompts.confirm(text)) return false;
    }
  }
  Status st = writeSeriesFile(path, series);
  if (!st) {
    prompts.message(st.message);
    return false;
  }
  // Only a write to the document's own path is stamped here. A save-as to a new path is stamped by
  // the following renameSeries, which sees a different stamp path.
  if (path == path_) stamp_ = diskStampOf(path);
  SetModifiedFlag(false);
  return true;
}

bool CVelmorDoc::OnSaveDocument(const std::string& path, Prompts& prompts) {
  // If the confirmation is declined, this returns false and leaves the file and the modified flag
  // untouched.
  if (!prompts.confirm("Save changes to " + path + "?")) return false;
  return writeTo(path, prompts);
}

bool CVelmorDoc::saveSilently(const std::string& path, Prompts& prompts) { return writeTo(path, prompts); }

bool CVelmorDoc::saveAsPrompted(Prompts& prompts) {
  FileDialogSpec dialog;
  dialog.title = "Save As";
  dialog.defaultExtension = "img";
  dialog.fileName = path_;
  dialog.filter = kSeriesFileFilter;
  dialog.overwritePrompt = true;
  const auto answer = prompts.saveFile(dialog);
  // A cancel, or an answer without paths, ends with false; only the first chosen path is used.
  if (!answer || answer->paths.empty()) return false;
  const std::string chosen = answer->paths.front();
  if (!OnSaveDocument(chosen, prompts)) return false;
  // The document is renamed only after a successful write, so a failed save keeps the old path and
  // title.
  renameSeries(chosen);
  prompts.addRecentFile(chosen);
  return true;
}

void CVelmorDoc::renameSeries(const std::string& path) {
  // The file the document now stands for, as it is on disk at this moment (just written
  // by a save-as, or the earlier file a derived series is about to replace).
  if (stamp_.path != path) stamp_ = diskStampOf(path);
  path_ = path;
  title_ = std::filesystem::path(path).filename().string();
  changed(document_change::kPath);
}

void CVelmorDoc::OnCloseDocument() {
  // Only pixels the document owns are cleared; shrink_to_fit also asks the vector to give back its
  // capacity.
  if (series.ownsPixels) {
    series.pixels.clear();
    series.pixels.shrink_to_fit();
    series.ownsPixels = false;
  }
}

std::string CVelmorDoc::derivedPath(const std::string& suffix) const { return vorn::derivedPath(path_, suffix); }

}  // namespace vorn
