#pragma once
// The NIfTI-1 / Analyze commands as the user runs them: "Import nifti" turns chosen
// volumes into series files and opens them, "Save nifti..." writes the active series.
// The dialogs' check boxes arrive as FileDialogAnswer::checkBoxes; the parameterised
// forms below serve callers that already know the choices (vorn-cli, tests).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/prompts.h"
#include "app/velmor_doc.h"
#include "cest/protocol.h"
#include "series/series.h"

namespace vorn {

inline constexpr char kNiftiImportFilter[] =
    "Nifti image file (*.nii) | *.nii|Analyze image file (*.hdr) | *.hdr|all files (*.*)|*.*||";
inline constexpr char kNiftiExportFilter[] =
    "Nifti image file (*.nii) | *.nii| Analyze image file (*.hdr) | *.hdr|all files (*.*)|*.*||";
inline constexpr char kDisableScalingBox[] = "Disable automatic scaling";
inline constexpr char kPerDynamicBox[] = "Save dynamic scans in multiple files";
inline constexpr char kOffsetsFileField[] = "Offsets file (.offsets or .seq):";
inline constexpr char kFloatNiftiBox[] = "Save 32bit float Nifti";
inline constexpr char kNiftiMergeQuestion[] =
    "Attention:\nImage parameters of multiple files will not be checked for concordance!\n"
    "\nMerge selected Nifti's to single file?";

// Opens a written series file as a new document (which becomes the active series);
// false when it could not be opened (the opener reports why).
using OpenSeriesFile = std::function<bool(const std::string& path)>;
// Makes way for a series file about to be written: the window of a document open on it
// closes (asking when it holds changes). False when the user keeps it; nothing is
// written then. DocumentManager::releaseFile in the programs.
using ReleaseSeriesFile = std::function<bool(const std::string& path)>;

struct NiftiImportOutcome {
  std::vector<std::string> written;  // series files written, in order
  bool completed = false;            // every chosen file was converted (false on Cancel too)
};

// "Import nifti": the multi-selection open dialog with "Disable automatic scaling",
// then importNiftiFiles. Cancel ends the command.
NiftiImportOutcome importNiftiCommand(Prompts& prompts, const OpenSeriesFile& open,
                                      const ReleaseSeriesFile& release = {});

// The files chosen in the import dialog and the state of its check box.
struct NiftiImportChoice {
  std::vector<std::string> paths;
  bool disableScaling = false;
  std::string offsetsPath;  // the offsets field; empty when none was given
};
// The import dialog; no value on Cancel.
std::optional<NiftiImportChoice> chooseNiftiImportFiles(Prompts& prompts);
// The protocol of an import (the offsets field): read before anything is converted, so
// that a bad file converts nothing; no value (and the message shown) when it cannot be
// read, a null pointer when no file was given.
std::optional<std::shared_ptr<const ProtocolCopy>> readImportProtocol(const std::string& offsetsPath, Prompts& prompts);
// Copies the protocol beside a series file an import wrote (NAME.offsets or NAME.seq) when
// its length fits the series' dynamics; the path written, or why not.
Expected<std::string> copyProtocolBeside(const ProtocolCopy& protocol, const std::string& seriesPath);
// `open` after the protocol (if any) was copied beside the written series file; a copy
// that fails shows its message and the series opens anyway.
OpenSeriesFile openWithProtocol(std::shared_ptr<const ProtocolCopy> protocol, Prompts& prompts, OpenSeriesFile open);
// The merge question, asked only when more than one file was chosen; true on OK.
bool askNiftiMerge(const std::vector<std::string>& paths, Prompts& prompts);

// Converts the files in order. With more than one file asks kNiftiMergeQuestion: OK
// merges every file into the series file of the first (written once after the last
// input, in slice-major order, then opened); Cancel writes and opens one series per
// file. A file that cannot be read shows its check's message (if any) and
// "Nifti read error!\nAbort..."; an output that cannot be written shows
// "Failed to create %s!". Either ends the import: files converted before stay (and
// were opened); in merge mode nothing is written. The wait cursor shows during each
// conversion. Every series file is released (`release`) before it is written; a file the
// user keeps open ends the import there.
NiftiImportOutcome importNiftiFiles(const std::vector<std::string>& paths, bool disableScaling, Prompts& prompts,
                                    const OpenSeriesFile& open, const ReleaseSeriesFile& release = {});

// Without merging: every file is converted, written and opened in turn (the wait cursor
// during each conversion); a failure ends the import as above.
NiftiImportOutcome importNiftiSeparately(const std::vector<std::string>& paths, bool disableScaling,
                                         Prompts& prompts, const OpenSeriesFile& open,
                                         const ReleaseSeriesFile& release = {});

// One input read and converted, as a piece of work that needs no user (any thread).
struct NiftiConversion {
  std::optional<Series> series;       // no value when the input could not be read
  std::vector<std::string> messages;  // what the user must see, in order
};
NiftiConversion convertNiftiFile(const std::string& path, bool disableScaling);
// Back with the user: shows the conversion's messages, releases the series file of
// `input`, writes and opens it. False when the import ends here (nothing readable, the
// file kept open, or the write failed, which shows "Failed to create %s!").
bool finishNiftiConversion(NiftiConversion& conversion, const std::string& input, Prompts& prompts,
                           const OpenSeriesFile& open, const ReleaseSeriesFile& release);

// The merge of the chosen files into the series file of the first, as a piece of work
// that needs no user: it may run on any thread. `fileDone` is called after each input
// has been read; `stopRequested` is asked before each input and before the write, and
// a stopped merge writes nothing. The messages the user must see are collected in order.
struct NiftiMergeRun {
  std::vector<std::string> messages;
  std::string written;  // the merged series file; empty when nothing was written
  bool stopped = false;
};
NiftiMergeRun mergeNiftiFiles(const std::vector<std::string>& paths, bool disableScaling,
                              const std::function<void()>& fileDone = {},
                              const std::function<bool()>& stopRequested = {});
// Back with the user: shows the merge's messages and opens the merged file.
NiftiImportOutcome finishNiftiMerge(const NiftiMergeRun& run, Prompts& prompts, const OpenSeriesFile& open);

// The name the "Save nifti..." dialog proposes: the series' path with ".nii" for its
// extension, in the series' folder ("*.nii" for a series without a file).
std::string niftiExportProposal(const std::string& seriesPath);

// "Save nifti...": the save dialog with its two check boxes, then exportNiftiFiles.
// Cancel writes nothing. Returns true when every file was written.
bool saveNiftiCommand(const CVelmorDoc& doc, Prompts& prompts);

// The Analyze image files an export to `path` would write over existing series files
// (files starting with the series signature).
std::vector<std::string> seriesFilesOverwrittenByExport(const std::string& path, int32_t dynamicCount,
                                                        bool perDynamic);
// The warning shown before such an export (OK writes, Cancel writes nothing).
std::string analyzeOverwriteWarning(const std::vector<std::string>& seriesFiles);

// Writes the series to `path` (one file, or one per dynamic named "%s_%d.%s"), 16-bit
// or float. Warns first when an Analyze image file would replace a series file. A
// one-pixel matrix shows "Nifti write error!\nAbort..." then "Error saving Nifti..."
// for every file; a file that could not be written shows "Failed to create %s!" then
// "Error saving Nifti..." and ends the export. Returns true when every file was written.
bool exportNiftiFiles(const Series& series, const std::string& path, bool perDynamic, bool asFloat,
                      Prompts& prompts);

}  // namespace vorn
