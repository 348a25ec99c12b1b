/*
 * Adds the user-facing steps to the CEST analysis operations: each command opens a file dialog or
 * asks a question through Prompts, calls the analysis, and turns a failed Status into a message
 * through report. A map run uses two calls in order. startMapRun checks the request and the output
 * folder before any fitting. completeMapRun, once analysis.mapRun holds the buffers, writes the
 * outputs, releases the buffers and returns the series to reopen.
 */
#include "app/cest_commands.h"

#include <cstdio>
#include <filesystem>

#include "cest/components.h"
#include "cest/map_outputs.h"
#include "series/atomic_file.h"
#include "cest/results_file.h"

namespace vorn {

namespace {

constexpr char kComponentsFilter[] = "cest-components (*.ini) | *.ini|all files (*.*)|*.*||";
constexpr char kResultsFilter[] = "resuls (*.cfl) | *.cfl|all files (*.*)|*.*||";

// A failed Status shows its message and gives false; a successful one passes through silently as
// true.
bool report(const Status& st, Prompts& prompts) {
  if (!st) prompts.message(st.message);
  return bool(st);
}

// Both component commands use this dialog and differ only in its title.
FileDialogSpec componentsDialog(const char* title) {
  FileDialogSpec dialog;
  dialog.title = title;
  dialog.defaultExtension = "ini";
  dialog.fileName = "cest-components.ini";
  dialog.filter = kComponentsFilter;
  dialog.overwritePrompt = true;
  return dialog;
}

}  // namespace

void openCestAnalysis(CestAnalysis& analysis, const Series& viewSeries, Prompts& prompts) {
  analysis.open(viewSeries);
  prompts.message(kSelectRoi);
}

void initCestDialog(CestDialogState& analysis, const Series* activeSeries, const std::string& programPath,
                    Prompts& prompts) {
  // Names are emptied before Cest.ini is read, so a failed read leaves them empty while the
  // analysed series is still set below.
  analysis.resultsTableOwned = false;
  for (std::string& name : analysis.componentName) name.clear();
  if (!readComponentsFile(cestIniPath(programPath), analysis)) prompts.message(kCestIniMissing);
  analysis.cestDocument = activeSeries;
}

Status readRunSettings(const std::string& componentsPath, const std::string& programPath,
                       ComponentSettings& settings) {
  // An empty path falls back to Cest.ini beside the program. A path that was given but cannot be
  // read fails with the no-file message and never falls back.
  if (componentsPath.empty()) {
    if (!readComponentsFile(cestIniPath(programPath), settings)) return Status::failure(kCestIniMissing);
  } else if (!readComponentsFile(componentsPath, settings)) {
    return Status::failure(kNoFileSelected);
  }
  return Status::success();
}

bool readComponents(CestAnalysis& analysis, Prompts& prompts) {
  const auto answer = prompts.openFile(componentsDialog("Load components"));
  // A cancelled dialog or an empty selection becomes an empty path. The analysis call decides what
  // that means, and report shows its failure.
  const std::string path = answer && !answer->paths.empty() ? answer->paths.front() : std::string();
  return report(analysis.readComponents(path), prompts);
}

bool writeComponents(const CestAnalysis& analysis, Prompts& prompts) {
  const auto answer = prompts.saveFile(componentsDialog("Save components"));
  const std::string path = answer && !answer->paths.empty() ? answer->paths.front() : std::string();
  return report(analysis.writeComponents(path), prompts);
}

bool doFitCommand(CestDialogState& analysis, Prompts& prompts) { return report(analysis.doFit(), prompts); }

bool correctFrequencyCommand(CestDialogState& analysis, Prompts& prompts) {
  return report(analysis.correctFrequency(), prompts);
}

bool keyZCommand(CestDialogState& analysis, const Series* activeSeries, Prompts& prompts) {
  return report(analysis.keyZ(activeSeries), prompts);
}

bool keyYCommand(CestDialogState& analysis, const Series* activeSeries, Prompts& prompts) {
  return report(analysis.keyY(activeSeries), prompts);
}

bool loadResultsCommand(CestDialogState& analysis, const Series* activeSeries, Prompts& prompts,
                        const std::string& seriesPath) {
  // Declining the start-values question ends the command before any dialog opens.
  if (!prompts.confirm(kStartValuesQuestion)) return false;
  FileDialogSpec dialog;
  dialog.title = "Load results";
  dialog.defaultExtension = "cfl";
  dialog.fileName = "results.cfl";
  if (!seriesPath.empty()) {
    // Beside the series, on its own results file when a run wrote one.
    namespace fs = std::filesystem;
    // If the results file that mapOutputNames gives for the current component count exists, the
    // dialog proposes it; otherwise it proposes results.cfl in the series' folder. The error_code
    // overload of exists does not throw, and an error counts as absent.
    const std::string own = mapOutputNames(seriesPath, analysis, analysis.componentCount).results;
    std::error_code error;
    dialog.fileName = fs::exists(own, error) ? own : (fs::path(seriesPath).parent_path() / "results.cfl").string();
  }
  dialog.filter = kResultsFilter;
  const auto answer = prompts.openFile(dialog);
  const std::string path = answer && !answer->paths.empty() ? answer->paths.front() : std::string();
  // Without an active series nothing is read, and the read-failure text names the chosen path,
  // even an empty one.
  if (!activeSeries) {
    prompts.message(resultsReadFailedText(path));
    return false;
  }
  return report(analysis.loadResults(path, *activeSeries), prompts);
}

bool startMapRun(CestDialogState& analysis, const Series* series, bool pyramid, Prompts& prompts,
                 const std::string& sourcePath) {
  // checkMapRun refuses a missing series first, so the dereference of series in the pyramid check
  // below has a series to read.
  if (!report(checkMapRun(series, analysis.componentCount), prompts)) return false;
  // An empty list of level sizes means the pyramid steps shrink some level to nothing.
  if (pyramid && pyramidLevelSizes(series->matrixSize, analysis.pyramidSteps).empty()) {
    prompts.message(kTooManyPyramidSteps);
    return false;
  }
  if (!sourcePath.empty()) {
    namespace fs = std::filesystem;
    // The outputs go beside the series: a folder that takes no files is told now, once,
    // rather than after the whole fit, once per output.
    const std::string folder = fs::path(sourcePath).parent_path().string();
    if (!report(checkFolderWritable(folder), prompts)) return false;
    if (pyramid) {
      const MapOutputNames names = mapOutputNames(sourcePath, analysis, analysis.componentCount);
      std::vector<std::string> all;
      // Collects every output path: the per-component amplitude, frequency and width lists, then
      // the three single files.
      for (const auto* list : {&names.amplitude, &names.frequency, &names.width})
        all.insert(all.end(), list->begin(), list->end());
      all.insert(all.end(), {names.sumOfSquares, names.asymmetry, names.results});
      std::error_code error;
      for (const std::string& path : all) {
        // Only the first existing output is named in the question, and one answer covers all of
        // them. A filesystem error counts as absent.
        if (!fs::exists(path, error)) continue;
        char text[2048];
        std::snprintf(text, sizeof text, kReplaceMapsQuestion, fs::path(path).filename().string().c_str());
        if (!prompts.confirm(text)) return false;
        break;
      }
    }
  }
  analysis.statusText = "running...";
  return true;
}

std::vector<std::string> completeMapRun(CestDialogState& analysis, const Series& source, const std::string& sourcePath,
                                        Prompts& prompts) {
  analysis.statusText = "ready!";
  // Three beeps signal the end of the run whether or not any buffers follow.
  for (int i = 0; i < 3; ++i) prompts.beep();
  // Without buffers nothing is written, the status stays "ready!" and no series is reopened.
  if (!analysis.mapRun) return {};
  const MapRunResult& run = *analysis.mapRun;
  const MapOutputReport written = writeRunOutputs(source, sourcePath, analysis, run);
  // One message for every output that failed (a full disk fails them all alike).
  if (!written.messages.empty()) {
    std::string text;
    // Messages are joined with newlines and no leading one: failures A and B give "A\nB".
    for (const std::string& message : written.messages) text += (text.empty() ? "" : "\n") + message;
    prompts.message(text);
  }
  // The reload flags are ints, and each nonzero one asks for its kind of map. The run's own
  // component count is used, not the dialog's current count.
  std::vector<std::string> reopen =
      mapReopenList(sourcePath, analysis, run.componentCount, analysis.reloadAmplitude != 0,
                    analysis.reloadFrequency != 0, analysis.reloadWidth != 0, analysis.reloadSumOfSquares != 0);
  // run refers into mapRun, so the reset must follow its last use in mapReopenList.
  analysis.mapRun.reset();
  analysis.statusText.clear();
  return reopen;
}

}  // namespace vorn
