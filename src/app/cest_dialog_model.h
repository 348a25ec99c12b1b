#pragma once
// The "CEST analysis" window (resource 203) without its toolkit: what every control
// shows, the exchange of the controls with the analysis fields, and what each button,
// check box, key and list click does. The desktop window mirrors this model: it copies
// what the user types or clicks into `controls` and asks the model to act, and after
// every action shows the model again. Tests drive the model directly.
//
// Exchange. The analysis fields travel to and from the controls as a whole, in the order
// of the table below; reading stops at the first control whose text is refused (the
// message is shown, the fields read so far keep their new values). Integers are shown
// as "%d", doubles as "%.15g", check boxes as 0/1. The component count must lie in
// 1 ... 20 ("Please enter an integer between 1 and 20."), but the refused count is kept in
// the field, so the count handling can turn a count above 20 into 1.
//
// Map runs go to a MapRunJob; its progress and completion arrive as sent messages
// (BlockingChannel) and are handled on the window's thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/background_job.h"
#include "app/blocking_channel.h"
#include "app/cest_dialog_state.h"
#include "app/map_run_job.h"
#include "app/prompts.h"

namespace vorn {

// Control ids of resource 203; the desktop window uses them as object names.
struct CestControls {
  static constexpr int kDialog = 203;
  static constexpr int kChart = 1210;
  static constexpr int kComponentCount = 1256;
  static constexpr int kRangeStart = 1266;
  static constexpr int kRangeEnd = 1267;
  static constexpr int kLoadResults = 1299;
  static constexpr int kCorrectFrequency = 1286;
  static constexpr int kDoFit = 1246;
  static constexpr int kSwitchView = 1300;
  static constexpr int kOnline = 1297;
  static constexpr int kOnlinePixel = 1298;
  static constexpr int kShowComponents = 1287;
  static constexpr int kFitSummary = 1296;
  static constexpr int kComponentList = 1302;
  static constexpr int kCellEditor = 1303;
  static constexpr int kLoadComponents = 1289;
  static constexpr int kSaveComponents = 1292;
  static constexpr int kFrequencyCorrection = 1313;
  // Beyond the resource: the frequency correction also starts from the spectrum's minimum.
  static constexpr int kB0StartAtMinimum = 1314;
  // Beyond the resource: "Stop" beside the map run's progress bar.
  static constexpr int kStopRun = 1315;
  // Beyond the resource: the line under the chart naming the protocol of the spectrum.
  static constexpr int kProtocol = 1316;
  // Beyond the resource: the map run's outputs and B0 shift, as cest-maps has them.
  static constexpr int kNiftiMaps = 1317;
  static constexpr int kB0Method = 1318;
  static constexpr int kB0MapFile = 1319;
  static constexpr int kB0MapBrowse = 1320;
  static constexpr int kResults = 1304;
  static constexpr int kCreateMaps = 1288;
  static constexpr int kPyramidMaps = 1293;
  static constexpr int kPyramidSteps = 1294;
  static constexpr int kPyramidTolerance = 1295;
  static constexpr int kReloadAmplitude = 1305;
  static constexpr int kReloadFrequency = 1306;
  static constexpr int kReloadWidth = 1307;
  static constexpr int kReloadSumOfSquares = 1308;
  static constexpr int kProgress = 1309;
  static constexpr int kStatus = 1310;
  static constexpr int kClose = 1;
};

inline constexpr char kCestDialogCaption[] = "CEST analysis";
inline constexpr char kEnterIntegerText[] = "Please enter an integer.";
inline constexpr char kEnterNumberText[] = "Please enter a number.";
inline constexpr char kStopRunQuestion[] =
    "A map run is still going.\nStop it? Nothing of it will be written.";
inline constexpr char kRunGoing[] = "A map run is still going!\nAbort...";
inline constexpr char kB0StartText[] = "B0 from min.";
inline constexpr char kReadyText[] = "ready!";
inline constexpr char kNiftiMapsText[] = "float NIfTI maps";
inline constexpr char kB0MethodLabel[] = "B0:";
// The B0 shift of each pixel in map runs, in the order of the choice box.
inline constexpr std::array<const char*, 2> kB0Methods{"six-line", "spline"};
inline constexpr char kB0MapLabel[] = "B0 map file:";
inline constexpr char kStoppedText[] = "stopped!";

// The component list: column headers, widths in pixels and alignment.
struct CestListColumn {
  const char* header;
  int width;
  bool centred;
};
inline constexpr std::array<CestListColumn, 10> kCestListColumns{{
    {"component", 80, true},
    {"lb ampl", 50, false},
    {"amplitude", 90, true},
    {"ub ampl", 50, true},
    {"lb freq", 50, true},
    {"frequency", 90, true},
    {"ub freq", 50, true},
    {"lb widt", 50, true},
    {"width", 90, true},
    {"ub widt", 50, true},
}};
using CestListRow = std::array<std::string, 10>;

// The texts and check states of the exchanged controls, as the window shows them.
struct CestDialogControls {
  std::string componentCount;     // 1256
  std::string rangeStart;         // 1266
  std::string rangeEnd;           // 1267
  bool switchView = false;        // 1300
  bool onlineMode = false;        // 1297
  bool showComponents = false;    // 1287
  std::string fitSummary = "R^2:";  // label 1296
  bool frequencyCorrection = false;  // 1313
  bool b0StartAtMinimum = false;     // 1314
  std::string pyramidSteps;       // 1294
  std::string pyramidTolerance;   // 1295
  bool reloadAmplitude = false;   // 1305
  bool reloadFrequency = false;   // 1306
  bool reloadWidth = false;       // 1307
  bool reloadSumOfSquares = false;  // 1308
  std::string statusText = "running...";  // label 1310
  bool niftiMaps = false;                 // 1317
  int b0Method = 0;                       // 1318, index into kB0Methods
  std::string b0MapPath;                  // 1319; empty: no measured map
};

// What the window's owner does for the window: the active series, the views' pointer
// modes, running functions on the window's thread, and the end of a map run.
class CestDialogHost {
 public:
  virtual ~CestDialogHost() = default;
  // The series of the active child window, or none.
  virtual const Series* activeSeries() = 0;
  // The file path of an open series.
  virtual std::string seriesPath(const Series* series) = 0;
  // The program's own path (Cest.ini lies beside it).
  virtual std::string programPath() = 0;
  // "Online": the active view feeds the pixel under the pointer (or stops).
  virtual void setLiveSpectrumMode(bool on) = 0;
  // The window is closing: the owner view's region and live-pixel feeds end.
  virtual void dialogClosing() = 0;
  // Runs `function` on the window's thread later (after the current handler returned).
  virtual void post(std::function<void()> function) = 0;
  // After a completed run, called later on the window's thread: close the source series
  // (which takes its view, its analysis and this window with it), open `paths` in order
  // and cascade the child windows.
  virtual void finishMapRun(const Series* source, std::vector<std::string> paths) = 0;
  // Destroys the window later (after the current handler returned).
  virtual void destroyDialog() = 0;
  // Closes the source series' window later; asked for when a stop was requested by
  // closing that window and the run has now ended.
  virtual void closeSourceWindow() = 0;
};

class CestDialogModel {
 public:
  // `threads` for map runs: 0 uses every core.
  CestDialogModel(CestDialogState& analysis, CestDialogHost& host, Prompts& prompts, int threads = 0);
  ~CestDialogModel();
  CestDialogModel(const CestDialogModel&) = delete;
  CestDialogModel& operator=(const CestDialogModel&) = delete;

  CestDialogState& analysis;

  // What the controls show.
  CestDialogControls controls;
  std::vector<CestListRow> listRows;  // 1302, one row per component shown
  struct CellEditor {
    bool visible = false;
    int row = 0;
    int column = 0;
    std::string text;
  } editor;                            // 1303
  std::string resultsText;             // 1304
  std::string onlinePixelText;         // 1298
  std::string protocolText;            // 1316
  struct ProgressBar {
    int upper = 100;
    int position = 0;
    enum class Colour { Standard, Red, Green } colour = Colour::Standard;
  } progress;                          // 1309
  bool createMapsEnabled = true;       // 1288
  bool pyramidMapsEnabled = true;      // 1293
  bool resultsFocusRequested = false;  // the window puts the focus on 1304 and clears it

  // Data exchange: all controls into the fields (false after a refused control, whose
  // message was shown), all fields into the controls (a changed count text runs the
  // count handling, as a text change of 1256 does).
  bool readControls();
  void writeControls();

  // The window was created: exchange, names emptied, Cest.ini, list, editor hidden, the
  // active series becomes the analysed one.
  void OnInitDialog();
  // The protocol of the analysed series for the range read last (a protocol file beside
  // it, or the even grid): looked up when the window opens and whenever the controls are
  // read, so the frequency range typed acts as the fit range.
  void refreshProtocol();
  // Text change of 1256 (typed by the user): the count handling. A count text that is
  // empty or only a sign is half typed and waits for its digits.
  void componentCountEdited(const std::string& text);
  void refillComponentList();
  // A click in the list: row and column of the cell hit, -1 when none.
  void beginCellEdit(int row, int column);
  // The editor lost the focus with `text`: the cell takes it and every row is read back.
  void commitCellEdit(const std::string& text);

  // Check boxes (the new state is already in `controls`).
  void switchViewClicked();
  void showComponentsClicked();
  void onlineClicked();

  // Buttons.
  void doFit();
  void correctFrequency();
  void loadComponents();
  void saveComponents();
  void loadResults();
  void createMaps();
  void pyramidMaps();
  // "Stop" beside the progress bar: the running map run stops at its next check and
  // writes nothing; the window stays open. Enabled only while a run goes.
  void stopRun();
  bool stopEnabled() const { return runGoing_ && !stopRequested_; }

  // Keys Z and Y.
  void keyZ();
  void keyY();

  // The view's live-pixel feed shows the pixel index in 1298.
  void showOnlinePixel(int64_t pixel);

  // "Close" (OnOK) and the close box or Esc (OnCancel). During a map run the user is
  // asked whether to stop it: on OK the run is stopped and the window closes when the
  // run has ended (nothing of it written); on Cancel the window stays open.
  void OnOK();
  void OnCancel();
  // The source series' window wants to close: true when it may close now. During a run
  // the user is asked as above; on OK the window is closed once the run has stopped.
  bool sourceMayClose();

  bool runGoing() const { return runGoing_; }
  bool runUsesSeries(const Series* series) const { return runGoing_ && series == analysis.cestDocument; }

  // Called after every change of what the window shows (the window repaints from here),
  // and after every change of the chart.
  std::function<void()> changed;
  std::function<void()> chartChanged;

 private:
  enum class PendingClose { None, Ok, Cancel, SourceWindow };

  void startRun(bool pyramid);
  void onRunProgress(int64_t done);
  void onRunDone(const JobCompletion& end);
  bool closeDialog(bool readFirst);
  bool askToStop(PendingClose pending);
  void fillList();
  CestListRow rowOf(int component) const;
  void notify();
  void notifyChart();

  CestDialogHost& host_;
  Prompts& prompts_;
  int threads_;
  bool runGoing_ = false;
  bool runPyramid_ = false;
  bool stopRequested_ = false;
  // The component names of the running run: its outputs are named after them, whatever
  // the table holds by the time it ends.
  std::array<std::string, kMaxComponents> runNames_;
  PendingClose pendingClose_ = PendingClose::None;
  bool closed_ = false;
  std::string b0MapPath_;  // the B0 map file of the next run, as typed
  std::unique_ptr<BlockingChannel> channel_;
  std::unique_ptr<MapRunJob> job_;  // last: stopped and joined before the rest goes
};

// "%.2f" of a list value, "%.15g" of an exchanged double, and the reading of a cell: the
// leading number of the text, 0 when it starts with none.
std::string listNumberText(double value);
std::string exchangedDoubleText(double value);
double cellNumber(const std::string& text);

// The curves of a chart as comma-separated text: a header line "Frequency [ppm]" and the
// name of every line series (points series carry no name and are left out), then one
// line per point of the first line series with its offset and every series' value at
// the same index (empty where a series has fewer points).
std::string chartDataCsv(const ChartPicture& chart);

}  // namespace vorn
