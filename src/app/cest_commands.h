#pragma once
// The CEST analysis commands that talk to the user: opening the analysis, the component
// settings files, the fit buttons, loading results and the completion of a map run.
// The computation lives in cest/; these steps add the dialogs and messages.

#include <string>
#include <vector>

#include "app/cest_dialog_state.h"
#include "app/prompts.h"

namespace vorn {

// "CEST analysis" on a view: D copied, region wanted, and the request to draw a region.
void openCestAnalysis(CestAnalysis& analysis, const Series& viewSeries, Prompts& prompts);

// Dialog initialisation: names emptied, Cest.ini read from the folder of `programPath`
// ("Cest.ini not available..." when it cannot be read, the table then keeps its values),
// and the active series becomes the analysed one.
void initCestDialog(CestDialogState& analysis, const Series* activeSeries, const std::string& programPath,
                    Prompts& prompts);

// Settings for a run without the dialog: the file `componentsPath`, or Cest.ini beside
// the program when it is empty. Fails with "No file selected!" or "Cest.ini not
// available...".
Status readRunSettings(const std::string& componentsPath, const std::string& programPath,
                       ComponentSettings& settings);

// "Load comp." and "Save comp." with their file dialogs; false when nothing was read or
// written ("No file selected!" / "Saving aborted!").
bool readComponents(CestAnalysis& analysis, Prompts& prompts);
bool writeComponents(const CestAnalysis& analysis, Prompts& prompts);

// "Do fit", "Ferq. corr.", the Z and Y keys: the operation, and its message if refused.
bool doFitCommand(CestDialogState& analysis, Prompts& prompts);
bool correctFrequencyCommand(CestDialogState& analysis, Prompts& prompts);
bool keyZCommand(CestDialogState& analysis, const Series* activeSeries, Prompts& prompts);
bool keyYCommand(CestDialogState& analysis, const Series* activeSeries, Prompts& prompts);

// "Load results": the question about the start values, the file dialog, the read. The
// dialog opens beside `seriesPath` (the active series' file, when it has one), on the
// series' own results file when that exists.
bool loadResultsCommand(CestDialogState& analysis, const Series* activeSeries, Prompts& prompts,
                        const std::string& seriesPath = {});

// The question before "Pyramid maps" replaces maps of an earlier run; %s names one of them.
inline constexpr char kReplaceMapsQuestion[] =
    "Maps of this series exist already (%s, ...).\nThe new maps replace them. Go on?";

// Before a run: refuses (with its message) a run without a series, with D < 3, a
// component count outside 1 ... 20, or pyramid steps giving a level of size 0; sets the
// status text "running...". With the series' file `sourcePath`: refuses a run whose
// outputs could not be written beside it ("Cannot write into FOLDER: ..."; nothing is
// fitted), and a pyramid run over existing maps asks kReplaceMapsQuestion first.
bool startMapRun(CestDialogState& analysis, const Series* series, bool pyramid, Prompts& prompts,
                 const std::string& sourcePath = {});

// After a run (the buffers in analysis.mapRun): "ready!", three beeps, the map series and
// the results file written beside `sourcePath` (the failures shown together in one
// message), the buffers released,
// and the series to open in order (chosen maps, then the source series).
std::vector<std::string> completeMapRun(CestDialogState& analysis, const Series& source, const std::string& sourcePath,
                                        Prompts& prompts);

}  // namespace vorn
