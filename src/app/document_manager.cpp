/*
 * Owns the open documents as unique_ptrs and tracks the active and the last opened document as
 * plain pointers, which remove clears before a document is destroyed. Opening goes through open,
 * which reuses, reloads or reads a document and then updates the recent list and the callbacks.
 * Closing goes through close, or through discard and releaseFile, and each of them ends in remove.
 * The recent list moves a path to the front on each use and trims itself to its capacity.
 */
#include "app/document_manager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace vorn {

namespace {
// The destructor clears this pointer when it names the manager being destroyed.
DocumentManager* applicationManager = nullptr;
}  // namespace

void RecentFileList::add(const std::string& path) {
  if (path.empty()) return;
  // Removing the path first keeps entries unique and moves a path that is already listed to the
  // front. For example, [a, b, c] after add(b) becomes [b, a, c].
  remove(path);
  entries_.insert(entries_.begin(), path);
  if (entries_.size() > std::size_t(capacity_)) entries_.resize(std::size_t(capacity_));
}

void RecentFileList::remove(const std::string& path) { std::erase(entries_, path); }

void RecentFileList::setEntries(const std::vector<std::string>& paths) {
  entries_.clear();
  // Adding in reverse leaves the list in the given order, and a repeated path keeps its first
  // position. For example, [a, b, a] gives [a, b]. Trimming after each add keeps the first
  // `capacity` paths.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) add(*it);
}

DocumentManager::DocumentManager(int recentCapacity) : recent_(recentCapacity) {}

DocumentManager::~DocumentManager() {
  if (applicationManager == this) applicationManager = nullptr;
}

DocumentManager* DocumentManager::application() { return applicationManager; }
void DocumentManager::setApplication(DocumentManager* manager) { applicationManager = manager; }

bool DocumentManager::contains(const CVelmorDoc* doc) const {
  return std::any_of(documents_.begin(), documents_.end(), [doc](const auto& d) { return d.get() == doc; });
}

void DocumentManager::addRecentFile(const std::string& path) {
  recent_.add(path);
  if (onRecentChanged) onRecentChanged();
}

void DocumentManager::removeRecentFile(const std::string& path) {
  recent_.remove(path);
  if (onRecentChanged) onRecentChanged();
}

namespace {
bool samePath(const std::string& a, const std::string& b) {
  std::error_code error;
  // equivalent matches one file reached through different spellings. It fails when a path does not
  // exist, and then plain string equality decides.
  if (std::filesystem::equivalent(a, b, error)) return true;
  return a == b;
}
}  // namespace

CVelmorDoc* DocumentManager::findOpen(const std::string& path) const {
  // A document whose pixels are gone (closed by a command that then opens its result)
  // does not count.
  for (const auto& d : documents_)
    if (d->series.ownsPixels && samePath(d->GetPathName(), path)) return d.get();
  return nullptr;
}

bool DocumentManager::releaseFile(const std::string& path, Prompts& prompts) {
  CVelmorDoc* doc = findOpen(path);
  if (!doc) return true;
  if (doc->closeGuard && !doc->closeGuard()) return false;
  if (doc->IsModified()) {
    char text[1024];
    std::snprintf(text, sizeof text, kReplaceOpenSeriesQuestion, doc->GetTitle().c_str());
    if (!prompts.confirm(text)) return false;
  }
  remove(doc);
  return true;
}

CVelmorDoc* DocumentManager::open(const std::string& path, Prompts& prompts) {
  // A series that is open already is shown rather than opened twice; one whose file was
  // rewritten meanwhile (and that holds no changes of its own) is read afresh.
  if (CVelmorDoc* d = findOpen(path)) {
    // A reread closes the stale document and falls through to open the file as a new one.
    if (!d->IsModified() && !d->closeGuard && d->changedOnDisk()) {
      remove(d);
    } else {
      addRecentFile(d->GetPathName());
      setActive(d);
      return d;
    }
  }
  auto doc = std::make_unique<CVelmorDoc>();
  // On failure the unique_ptr destroys the new document, and nothing has been registered yet.
  if (!doc->OnOpenDocument(path, prompts)) return nullptr;
  CVelmorDoc* opened = doc.get();
  documents_.push_back(std::move(doc));
  lastOpened_ = opened;
  addRecentFile(opened->GetPathName());
  // onOpened runs before setActive, so the window exists when the active change is announced.
  if (onOpened) onOpened(*opened);
  setActive(opened);
  return opened;
}

CVelmorDoc* DocumentManager::openRecent(std::size_t index, Prompts& prompts) {
  if (index >= recent_.entries().size()) return nullptr;
  const std::string path = recent_.entries()[index];
  CVelmorDoc* doc = open(path, prompts);
  if (!doc) removeRecentFile(path);
  return doc;
}

std::vector<CVelmorDoc*> DocumentManager::openWithDialog(Prompts& prompts) {
  FileDialogSpec dialog;
  dialog.title = "Open";
  dialog.defaultExtension = "img";
  dialog.filter = kSeriesFileFilter;
  dialog.allowMultiple = true;
  std::vector<CVelmorDoc*> opened;
  const auto answer = prompts.openFile(dialog);
  if (!answer) return opened;
  for (const std::string& path : answer->paths)
    if (CVelmorDoc* doc = open(path, prompts)) opened.push_back(doc);
  return opened;
}

std::function<void(const std::string&)> DocumentManager::opener(Prompts& prompts) {
  // prompts is captured by reference, so it must outlive the returned function.
  return [this, &prompts](const std::string& path) { open(path, prompts); };
}

std::function<bool(const std::string&)> DocumentManager::checkedOpener(Prompts& prompts) {
  return [this, &prompts](const std::string& path) { return open(path, prompts) != nullptr; };
}

bool DocumentManager::save(CVelmorDoc& doc, Prompts& prompts) {
  if (doc.GetPathName().empty()) return saveAs(doc, prompts);
  return doc.OnSaveDocument(doc.GetPathName(), prompts);
}

bool DocumentManager::saveAs(CVelmorDoc& doc, Prompts& prompts) {
  if (!doc.saveAsPrompted(prompts)) return false;
  addRecentFile(doc.GetPathName());
  return true;
}

bool DocumentManager::close(CVelmorDoc* doc, Prompts& prompts) {
  if (!doc || !contains(doc)) return false;
  if (doc->closeGuard && !doc->closeGuard()) return false;
  if (doc->IsModified()) {
    char text[1024];
    std::snprintf(text, sizeof text, kSaveBeforeCloseQuestion, doc->GetTitle().c_str());
    switch (prompts.askYesNoCancel(text)) {
      case Answer::yes:
        if (!save(*doc, prompts)) return false;
        break;
      case Answer::no: break;
      case Answer::cancel: return false;
    }
  }
  remove(doc);
  return true;
}

bool DocumentManager::closeAll(Prompts& prompts) {
  while (!documents_.empty()) {
    // The active document first, as the user sees it, then the others in order.
    CVelmorDoc* next = active_ ? active_ : documents_.front().get();
    if (!close(next, prompts)) return false;
  }
  return true;
}

void DocumentManager::discard(CVelmorDoc* doc) {
  if (doc && contains(doc)) remove(doc);
}

void DocumentManager::setActive(CVelmorDoc* doc) {
  // A pointer this manager does not hold is treated as null.
  if (doc && !contains(doc)) doc = nullptr;
  if (active_ == doc) return;
  active_ = doc;
  if (onActiveChanged) onActiveChanged(doc);
}

void DocumentManager::remove(CVelmorDoc* doc) {
  // onClosing runs while the document is still intact, before it closes.
  if (onClosing) onClosing(*doc);
  doc->OnCloseDocument();
  if (lastOpened_ == doc) lastOpened_ = nullptr;
  auto it = std::find_if(documents_.begin(), documents_.end(), [doc](const auto& d) { return d.get() == doc; });
  // Moving the pointer out keeps the document alive until remove returns, so it is still valid
  // during onActiveChanged.
  std::unique_ptr<CVelmorDoc> owned = std::move(*it);
  documents_.erase(it);
  if (active_ == doc) setActive(documents_.empty() ? nullptr : documents_.back().get());
}

}  // namespace vorn
