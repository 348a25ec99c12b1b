/*
 * Carries out the NIfTI/Analyze import and export commands. Import goes from the dialog to the
 * protocol read, then either merges all inputs into the first input's series file or converts each
 * input on its own. Each conversion is split into a step that needs no user (convertNiftiFile,
 * mergeNiftiFiles), which only collects messages, and a step back with the user. That second step
 * shows those messages, releases the target file, writes it and opens it. An import protocol is
 * wrapped around the opener, so it lands beside each written series before the series opens.
 * Export first finds the Analyze image files that would overwrite series files, asks, then writes
 * one file or one per dynamic.
 */
#include "app/nifti_commands.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "io/nifti/nifti_export.h"
#include "io/nifti/nifti_import.h"
#include "io/nifti/open_nifti.h"
#include "series/atomic_file.h"
#include "series/series_file.h"

namespace vorn {

namespace {

// Reads and converts one input; on failure collects the messages and returns nothing.
std::optional<Series> convertInput(const std::string& path, bool disableScaling, std::vector<std::string>& messages) {
  COpenNifti volume;
  // The check's own message, when there is one, comes before the generic read error, so the user
  // sees both in that order.
  if (Status st = volume.read(path); !st) {
    if (!st.message.empty()) messages.push_back(st.message);
    messages.push_back(kNiftiReadError);
    return std::nullopt;
  }
  return niftiVolumeToSeries(std::move(volume), disableScaling);
}

bool startsWithSeriesSignature(const std::string& path) {
  // A file that cannot be opened, or is shorter than kSeriesSignatureSize bytes, counts as no
  // series file.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char head[kSeriesSignatureSize] = {};
  const bool match =
      std::fread(head, 1, sizeof head, f) == sizeof head && std::memcmp(head, kSeriesSignature, sizeof head) == 0;
  std::fclose(f);
  return match;
}

}  // namespace

NiftiImportOutcome importNiftiCommand(Prompts& prompts, const OpenSeriesFile& open,
                                      const ReleaseSeriesFile& release) {
  // Cancel in the dialog, or a protocol file that cannot be read, ends the command with an empty
  // outcome (completed false) before anything is converted.
  const std::optional<NiftiImportChoice> choice = chooseNiftiImportFiles(prompts);
  if (!choice) return {};
  const auto protocol = readImportProtocol(choice->offsetsPath, prompts);
  if (!protocol) return {};
  // The opener is wrapped, so the protocol is copied beside every series file the import writes,
  // merged or not.
  return importNiftiFiles(choice->paths, choice->disableScaling, prompts, openWithProtocol(*protocol, prompts, open),
                          release);
}

std::optional<NiftiImportChoice> chooseNiftiImportFiles(Prompts& prompts) {
  FileDialogSpec dialog;
  dialog.title = "Import nifti";
  dialog.defaultExtension = "nii";
  dialog.fileName = "*.nii";
  dialog.filter = kNiftiImportFilter;
  dialog.allowMultiple = true;
  dialog.checkBoxes = {{kDisableScalingBox, false}};
  dialog.fileFields = {{kOffsetsFileField, ""}};
  const auto answer = prompts.openFile(dialog);
  if (!answer || answer->paths.empty()) return std::nullopt;
  // The dialog has one check box, "Disable automatic scaling"; an answer without boxes reads as
  // unchecked.
  NiftiImportChoice choice{answer->paths, !answer->checkBoxes.empty() && answer->checkBoxes[0], {}};
  if (!answer->fileFields.empty()) choice.offsetsPath = answer->fileFields[0];
  // Blanks around a typed path are no part of it.
  const std::string::size_type first = choice.offsetsPath.find_first_not_of(" \t");
  const std::string::size_type last = choice.offsetsPath.find_last_not_of(" \t");
  // Trims spaces and tabs: "  a.seq\t" gives first 2, last 6 and substr(2, 5), which is "a.seq"; a
  // field of blanks only gives npos for first, and so an empty path.
  choice.offsetsPath = first == std::string::npos ? std::string() : choice.offsetsPath.substr(first, last - first + 1);
  return choice;
}

std::optional<std::shared_ptr<const ProtocolCopy>> readImportProtocol(const std::string& offsetsPath,
                                                                      Prompts& prompts) {
  // A value holding a null pointer means "no protocol", while no value means the read failed;
  // callers rely on that difference.
  if (offsetsPath.empty()) return std::shared_ptr<const ProtocolCopy>();
  Expected<ProtocolCopy> read = readProtocolCopy(offsetsPath);
  if (!read) {
    prompts.message(read.message());
    return std::nullopt;
  }
  return std::make_shared<const ProtocolCopy>(std::move(read.value()));
}

Expected<std::string> copyProtocolBeside(const ProtocolCopy& protocol, const std::string& seriesPath) {
  using Result = Expected<std::string>;
  // Only the header is read, for its dynamic count; an unreadable series file fails here.
  const Expected<Series> header = readSeriesHeader(seriesPath);
  if (!header) return Result::failure(header.message());
  // The length is checked before anything is written, so a protocol that does not fit leaves no
  // file beside the series.
  if (Status st = checkOffsetListLength(protocol.list, header->dynamicCount); !st) return Result::failure(st.message);
  const std::string beside = protocolPathBeside(protocol.list, seriesPath);
  // The protocol's own text is written byte for byte, through writeFileAtomically.
  if (Status st = writeFileAtomically(beside, protocol.text.data(), protocol.text.size()); !st)
    return Result::failure(st.message);
  return beside;
}

OpenSeriesFile openWithProtocol(std::shared_ptr<const ProtocolCopy> protocol, Prompts& prompts, OpenSeriesFile open) {
  if (!protocol) return open;
  // The returned function keeps a reference to `prompts`, so `prompts` must outlive it.
  return [protocol, &prompts, open = std::move(open)](const std::string& path) {
    // Beside the series before it opens, so that its CEST analysis finds it.
    const Expected<std::string> copied = copyProtocolBeside(*protocol, path);
    if (!copied) prompts.message(copied.message());
    // A wrapper without an opener reports the file as opened.
    return open ? open(path) : true;
  };
}

bool askNiftiMerge(const std::vector<std::string>& paths, Prompts& prompts) {
  // A single file never asks, and Cancel on the question means the files are imported separately.
  return paths.size() > 1 && prompts.confirm(kNiftiMergeQuestion);
}

NiftiImportOutcome importNiftiFiles(const std::vector<std::string>& paths, bool disableScaling, Prompts& prompts,
                                    const OpenSeriesFile& open, const ReleaseSeriesFile& release) {
  if (paths.empty()) return {};
  if (!askNiftiMerge(paths, prompts)) return importNiftiSeparately(paths, disableScaling, prompts, open, release);
  // Only the first input's series file is released, since a merge writes nothing else; keeping it
  // open ends the import with an empty outcome.
  if (release && !release(niftiImportPath(paths.front()))) return {};
  NiftiMergeRun run;
  {
    // The wait cursor ends with this scope, before finishNiftiMerge shows any message.
    WaitCursor wait(prompts);
    run = mergeNiftiFiles(paths, disableScaling);
  }
  return finishNiftiMerge(run, prompts, open);
}

NiftiImportOutcome importNiftiSeparately(const std::vector<std::string>& paths, bool disableScaling,
                                         Prompts& prompts, const OpenSeriesFile& open,
                                         const ReleaseSeriesFile& release) {
  NiftiImportOutcome outcome;
  for (const std::string& path : paths) {
    NiftiConversion conversion;
    {
      WaitCursor wait(prompts);
      conversion = convertNiftiFile(path, disableScaling);
    }
    // The first failure ends the loop; the outcome keeps the files already written, and completed
    // stays false.
    if (!finishNiftiConversion(conversion, path, prompts, open, release)) return outcome;
    outcome.written.push_back(niftiImportPath(path));
  }
  // An empty path list never counts as completed.
  outcome.completed = !paths.empty();
  return outcome;
}

NiftiConversion convertNiftiFile(const std::string& path, bool disableScaling) {
  NiftiConversion conversion;
  // Messages are collected rather than shown, so this step can run without the user.
  conversion.series = convertInput(path, disableScaling, conversion.messages);
  return conversion;
}

bool finishNiftiConversion(NiftiConversion& conversion, const std::string& input, Prompts& prompts,
                           const OpenSeriesFile& open, const ReleaseSeriesFile& release) {
  // Every collected message is shown first, whether or not the conversion produced a series.
  for (const std::string& text : conversion.messages) prompts.message(text);
  if (!conversion.series) return false;
  // The window of the series file this import replaces closes first (asking when it
  // holds changes), so it neither shows nor later saves the series the file held before.
  const std::string output = niftiImportPath(input);
  // The release comes before the write, so a document kept open on the output is never written
  // over.
  if (release && !release(output)) return false;
  {
    WaitCursor wait(prompts);
    if (!writeImportedSeries(output, *conversion.series)) {
      prompts.message(niftiCreateFailedText(output));
      return false;
    }
  }
  // The converted series is dropped once it is on disk; success here means the write, and the
  // opener's answer does not change it.
  conversion.series.reset();
  if (open) open(output);
  return true;
}

NiftiMergeRun mergeNiftiFiles(const std::vector<std::string>& paths, bool disableScaling,
                              const std::function<void()>& fileDone, const std::function<bool()>& stopRequested) {
  // Every input goes into the series file of the first one, which is written only once
  // all inputs were read, so a failure or a stop leaves no partial series behind.
  NiftiMergeRun run;
  if (paths.empty()) return run;
  // Without a stop callback the merge is never stopped.
  const auto stop = [&] { return stopRequested && stopRequested(); };
  const std::string output = niftiImportPath(paths.front());
  NiftiMerge merged;
  for (const std::string& path : paths) {
    if (stop()) {
      run.stopped = true;
      return run;
    }
    std::optional<Series> series = convertInput(path, disableScaling, run.messages);
    // convertInput has already added the messages; `stopped` stays false and `written` stays
    // empty.
    if (!series) return run;
    if (Status st = merged.append(std::move(*series), output); !st) {
      run.messages.push_back(st.message);
      return run;
    }
    if (fileDone) fileDone();
  }
  Expected<Series> series = merged.finish(output);
  if (!series) {
    run.messages.push_back(series.message());
    return run;
  }
  // This is the last check before the file is written; a stop here still writes nothing.
  if (stop()) {
    run.stopped = true;
    return run;
  }
  if (!writeSeriesFile(output, *series)) {
    run.messages.push_back(niftiCreateFailedText(output));
    return run;
  }
  // `written` is set only after a successful write, and finishNiftiMerge treats an empty one as
  // "nothing written".
  run.written = output;
  return run;
}

NiftiImportOutcome finishNiftiMerge(const NiftiMergeRun& run, Prompts& prompts, const OpenSeriesFile& open) {
  NiftiImportOutcome outcome;
  for (const std::string& text : run.messages) prompts.message(text);
  if (run.written.empty()) return outcome;
  outcome.written.push_back(run.written);
  if (open) open(run.written);
  outcome.completed = true;
  return outcome;
}

std::string niftiExportProposal(const std::string& seriesPath) {
  if (seriesPath.empty()) return "*.nii";
  // "/d/scan.img" becomes "/d/scan.nii", and a path without an extension gets ".nii" added.
  return std::filesystem::path(seriesPath).replace_extension(".nii").string();
}

bool saveNiftiCommand(const CVelmorDoc& doc, Prompts& prompts) {
  FileDialogSpec dialog;
  dialog.title = "Save nifti";
  dialog.defaultExtension = "nii";
  dialog.fileName = niftiExportProposal(doc.GetPathName());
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
    // A dynamic count of zero or less gives no targets, and so no warning.
    for (int32_t i = 0; i < dynamicCount; ++i) targets.push_back(niftiPerDynamicPath(path, i));
  } else {
    targets.push_back(path);
  }
  std::vector<std::string> series;
  for (const std::string& target : targets) {
    const std::string image = analyzeImagePath(target);
    // An empty path from analyzeImagePath means there is no image file to check for that target.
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
  // Cancel on the warning returns before any file is written.
  if (!endangered.empty() && !prompts.confirm(analyzeOverwriteWarning(endangered))) return false;

  WaitCursor wait(prompts);
  const int32_t files = perDynamic ? series.dynamicCount : 1;
  bool allWritten = true;
  for (int32_t i = 0; i < files; ++i) {
    const std::string target = perDynamic ? niftiPerDynamicPath(path, i) : path;
    // Index -1 writes the whole series into one file; i picks the dynamic for per-dynamic files.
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
