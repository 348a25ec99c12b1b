#include "app/nifti_commands.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "io/nifti/nifti_export.h"
#include "io/nifti/nifti_import.h"
#include "io/nifti/open_nifti.h"
#include "series/series_file.h"

namespace vorn {

namespace {

// Reads and converts one input; on failure shows the messages and returns nothing.
std::optional<Series> convertInput(const std::string& path, bool disableScaling, Prompts& prompts) {
  COpenNifti volume;
  if (Status st = volume.read(path); !st) {
    if (!st.message.empty()) prompts.message(st.message);
    prompts.message(kNiftiReadError);
    return std::nullopt;
  }
  return niftiVolumeToSeries(std::move(volume), disableScaling);
}

bool startsWithSeriesSignature(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[kSeriesSignatureSize] = {};
  const bool match =
      std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kSeriesSignature, sizeof head) == 0;
  std::fclose(f);
  return match;
}

}  // namespace

NiftiImportOutcome importNiftiCommand(Prompts& prompts, const OpenSeriesFile& open) {
  FileDialogSpec dialog;
  dialog.title = "Import nifti";
  dialog.defaultExtension = "nii";
  dialog.fileName = "*.nii";
  dialog.filter = kNiftiImportFilter;
  dialog.allowMultiple = true;
  dialog.checkBoxes = {{kDisableScalingBox, false}};
  const auto answer = prompts.openFile(dialog);
  if (!answer || answer->paths.empty()) return {};
  const bool disableScaling = !answer->checkBoxes.empty() && answer->checkBoxes[0];
  return importNiftiFiles(answer->paths, disableScaling, prompts, open);
}

NiftiImportOutcome importNiftiFiles(const std::vector<std::string>& paths, bool disableScaling, Prompts& prompts,
                                    const OpenSeriesFile& open) {
  NiftiImportOutcome outcome;
  if (paths.empty()) return outcome;
  const bool merge = paths.size() > 1 && prompts.confirm(kNiftiMergeQuestion);

  if (!merge) {
    for (const std::string& path : paths) {
      const std::string output = niftiImportPath(path);
      {
        WaitCursor wait(prompts);
        std::optional<Series> series = convertInput(path, disableScaling, prompts);
        if (!series) return outcome;
        if (!writeImportedSeries(output, *series)) {
          prompts.message(niftiCreateFailedText(output));
          return outcome;
        }
      }
      outcome.written.push_back(output);
      if (open) open(output);
    }
    outcome.completed = true;
    return outcome;
  }

  // Merge: every input goes into the series file of the first one, which is written
  // only once all inputs were read, so a failure leaves no partial series behind.
  const std::string output = niftiImportPath(paths.front());
  NiftiMerge merged;
  for (const std::string& path : paths) {
    WaitCursor wait(prompts);
    std::optional<Series> series = convertInput(path, disableScaling, prompts);
    if (!series) return outcome;
    if (Status st = merged.append(std::move(*series), output); !st) {
      prompts.message(st.message);
      return outcome;
    }
  }
  {
    WaitCursor wait(prompts);
    Expected<Series> series = merged.finish(output);
    if (!series) {
      prompts.message(series.message());
      return outcome;
    }
    if (!writeSeriesFile(output, *series)) {
      prompts.message(niftiCreateFailedText(output));
      return outcome;
    }
  }
  outcome.written.push_back(output);
  if (open) open(output);
  outcome.completed = true;
  return outcome;
}

bool saveNiftiCommand(const CVelmorDoc& doc, Prompts& prompts) {
  FileDialogSpec dialog;
  dialog.title = "Save nifti";
  dialog.defaultExtension = "nii";
  dialog.fileName = "*.nii";
  dialog.filter = kNiftiExportFilter;
  dialog.overwritePrompt = true;
  dialog.checkBoxes = {{kPerDynamicBox, false}, {kFloatNiftiBox, false}};
  const auto answer = prompts.saveFile(dialog);
  if (!answer || answer->paths.empty()) return false;
  const auto box = [&](std::size_t i) { return i < answer->checkBoxes.size() && answer->checkBoxes[i]; };
  return exportNiftiFiles(doc.series, answer->paths.front(), box(0), box(1), prompts);
}

std::vector<std::string> seriesFilesOverwrittenByExport(const std::string& path, int32_t dynamicCount,
                                                        bool perDynamic) {
  std::vector<std::string> targets;
  if (perDynamic) {
    for (int32_t i = 0; i < dynamicCount; ++i) targets.push_back(niftiPerDynamicPath(path, i));
  } else {
    targets.push_back(path);
  }
  std::vector<std::string> series;
  for (const std::string& target : targets) {
    const std::string image = analyzeImagePath(target);
    if (!image.empty() && startsWithSeriesSignature(image)) series.push_back(image);
  }
  return series;
}

std::string analyzeOverwriteWarning(const std::vector<std::string>& seriesFiles) {
  std::string text = "Attention:\nThe Analyze image data would replace ";
  text += seriesFiles.size() == 1 ? "this series file:\n" : "these series files:\n";
  for (const std::string& f : seriesFiles) text += f + "\n";
  text += "\nOverwrite?";
  return text;
}

bool exportNiftiFiles(const Series& series, const std::string& path, bool perDynamic, bool asFloat,
                      Prompts& prompts) {
  const std::vector<std::string> endangered = seriesFilesOverwrittenByExport(path, series.dynamicCount, perDynamic);
  if (!endangered.empty() && !prompts.confirm(analyzeOverwriteWarning(endangered))) return false;

  WaitCursor wait(prompts);
  const int32_t files = perDynamic ? series.dynamicCount : 1;
  bool allWritten = true;
  for (int32_t i = 0; i < files; ++i) {
    const std::string target = perDynamic ? niftiPerDynamicPath(path, i) : path;
    const Status st = writeSeriesAsNifti(series, target, perDynamic ? i : -1, asFloat);
    if (st) continue;
    prompts.message(st.message);
    prompts.message(kNiftiSaveError);
    allWritten = false;
    // A one-pixel matrix is reported for every file; a failed write ends the export.
    if (st.message != kNiftiWriteError) break;
  }
  return allWritten;
}

}  // namespace vorn
