#include "app/velmor_doc.h"

#include <filesystem>

#include "series/derived_path.h"
#include "series/series_file.h"

namespace vorn {

namespace {
// Only the user-interface thread opens and closes documents.
CVelmorDoc* lastOpened = nullptr;
}  // namespace

Series* lastOpenedSeries() { return lastOpened ? &lastOpened->series : nullptr; }

CVelmorDoc::~CVelmorDoc() {
  if (lastOpened == this) lastOpened = nullptr;
}

bool CVelmorDoc::OnOpenDocument(const std::string& path, Prompts& prompts) {
  Expected<Series> read = readSeriesFile(path);
  if (!read) {
    if (!read.silent()) prompts.message(read.message());
    return false;
  }
  series = std::move(read.value());
  series.ownsPixels = true;
  modified_ = false;
  renameSeries(path);
  lastOpened = this;
  return true;
}

bool CVelmorDoc::writeTo(const std::string& path, Prompts& prompts) {
  Status st = writeSeriesFile(path, series);
  if (!st) {
    prompts.message(st.message);
    return false;
  }
  modified_ = false;
  return true;
}

bool CVelmorDoc::OnSaveDocument(const std::string& path, Prompts& prompts) {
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
  if (!answer || answer->paths.empty()) return false;
  const std::string chosen = answer->paths.front();
  if (!OnSaveDocument(chosen, prompts)) return false;
  renameSeries(chosen);
  prompts.addRecentFile(chosen);
  return true;
}

void CVelmorDoc::renameSeries(const std::string& path) {
  path_ = path;
  title_ = std::filesystem::path(path).filename().string();
}

void CVelmorDoc::OnCloseDocument() {
  if (series.ownsPixels) {
    series.pixels.clear();
    series.pixels.shrink_to_fit();
    series.ownsPixels = false;
  }
  if (lastOpened == this) lastOpened = nullptr;
}

std::string CVelmorDoc::derivedPath(const std::string& suffix) const { return vorn::derivedPath(path_, suffix); }

}  // namespace vorn
