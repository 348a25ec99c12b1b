/*
 * Backs the CEST dialog window with a model. readControls and writeControls exchange the text and
 * flags in controls with the analysis state, listRows mirrors the component table as text, and the
 * changed and chartChanged callbacks tell the window to redraw. A map run goes to a MapRunJob on a
 * worker thread. Its progress and completion are sent back through a BlockingChannel that posts to
 * the host, so onRunProgress and onRunDone run where the host runs posted calls. While a run goes
 * on, a close of the dialog or of its source window asks to stop the run and is recorded in
 * pendingClose_, which onRunDone carries out.
 */
#include "app/cest_dialog_model.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "app/cest_commands.h"
#include "cest/cest_nifti_maps.h"
#include "cest/components.h"

namespace vorn {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The exchange's reading of an integer: blanks around a decimal number, nothing else.
bool parseExchangedInt(const std::string& text, int& value) {
  const char* begin = text.c_str();
  while (isBlank(*begin)) ++begin;
  // Empty or all-blank text is refused rather than read as 0.
  if (*begin == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(begin, &end, 10);
  // strtol works in long range, so the int limits are checked as well: "3000000000" fits a 64-bit
  // long but is refused here. ERANGE catches values beyond long itself.
  if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  while (isBlank(*end)) ++end;
  // Any text after the number refuses the whole field: "12abc" fails, while " 12 " gives 12.
  if (*end != '\0') return false;
  value = int(v);
  return true;
}

bool parseExchangedDouble(const std::string& text, double& value) {
  const char* begin = text.c_str();
  while (isBlank(*begin)) ++begin;
  if (*begin == '\0') return false;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  // strtod accepts "inf" and "nan" and returns HUGE_VAL on overflow. The isfinite check refuses
  // all three.
  if (end == begin || !std::isfinite(v)) return false;
  while (isBlank(*end)) ++end;
  if (*end != '\0') return false;
  value = v;
  return true;
}

std::string intText(int value) { return std::to_string(value); }

}  // namespace

std::string listNumberText(double value) {
  char text[64];
  // Rows show two decimals, and commitCellEdit reads the table back from this text.
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string exchangedDoubleText(double value) {
  char text[64];
  // Gives up to 15 significant digits with no trailing zeros: 0.5 gives "0.5", 1e-20 gives
  // "1e-20".
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// atof reads a leading number and ignores the rest. A cell with no number becomes 0, with no
// message.
double cellNumber(const std::string& text) { return std::atof(text.c_str()); }

// The channel's post lambda captures host by reference, so the host must outlive the channel.
// Channel messages run wherever host.post runs them.
CestDialogModel::CestDialogModel(CestDialogState& analysisIn, CestDialogHost& host, Prompts& prompts, int threads)
    : analysis(analysisIn),
      host_(host),
      prompts_(prompts),
      threads_(threads),
      channel_(std::make_unique<BlockingChannel>([&host](std::function<void()> f) { host.post(std::move(f)); })),
      job_(std::make_unique<MapRunJob>()) {}

CestDialogModel::~CestDialogModel() {
  // A sender waiting for this window is released first; then the run is stopped and
  // joined. A stopped run writes nothing.
  channel_->close();
  job_.reset();
}

void CestDialogModel::notify() {
  if (changed) changed();
}

void CestDialogModel::notifyChart() {
  if (chartChanged) chartChanged();
}

// Stops with a message at the first bad field. Fields before it are already stored and fields
// after it keep their old values, and the protocol is refreshed only on full success.
bool CestDialogModel::readControls() {
  CestDialogState& a = analysis;
  auto refuse = [this](const char* text) {
    prompts_.message(text);
    return false;
  };
  int count = 0;
  if (!parseExchangedInt(controls.componentCount, count)) return refuse(kEnterIntegerText);
  a.componentCount = count;
  // An out-of-range count is stored before it is refused. refillComponentList relies on seeing a
  // count above kMaxComponents so it can reset it to 1.
  if (count < 1 || count > kMaxComponents) return refuse(kBadComponentCount);
  double value = 0.0;
  if (!parseExchangedDouble(controls.rangeStart, value)) return refuse(kEnterNumberText);
  a.rangeStart = value;
  if (!parseExchangedDouble(controls.rangeEnd, value)) return refuse(kEnterNumberText);
  a.rangeEnd = value;
  a.switchView = controls.switchView ? 1 : 0;
  a.onlineMode = controls.onlineMode ? 1 : 0;
  a.showComponents = controls.showComponents ? 1 : 0;
  a.fitSummary = controls.fitSummary;
  a.frequencyCorrection = controls.frequencyCorrection ? 1 : 0;
  a.b0StartAtMinimum = controls.b0StartAtMinimum ? 1 : 0;
  int steps = 0;
  if (!parseExchangedInt(controls.pyramidSteps, steps)) return refuse(kEnterIntegerText);
  a.pyramidSteps = steps;
  if (!parseExchangedDouble(controls.pyramidTolerance, value)) return refuse(kEnterNumberText);
  a.pyramidTolerance = value;
  a.reloadAmplitude = controls.reloadAmplitude ? 1 : 0;
  a.reloadFrequency = controls.reloadFrequency ? 1 : 0;
  a.reloadWidth = controls.reloadWidth ? 1 : 0;
  a.reloadSumOfSquares = controls.reloadSumOfSquares ? 1 : 0;
  a.statusText = controls.statusText;
  a.niftiMaps = controls.niftiMaps;
  // Any b0Method other than 1 clears b0Spline.
  a.b0Spline = controls.b0Method == 1;
  b0MapPath_ = controls.b0MapPath;
  refreshProtocol();
  return true;
}

void CestDialogModel::refreshProtocol() {
  const Series* series = analysis.cestDocument;
  // With no analysed series the protocol is taken from an empty path.
  analysis.useSeriesProtocol(series ? host_.seriesPath(series) : std::string());
  protocolText = analysis.protocolText;
  notify();
}

void CestDialogModel::writeControls() {
  const CestDialogState& a = analysis;
  const std::string countText = intText(a.componentCount);
  // Compared before overwriting, so the list is refilled only when the shown count text really
  // changes, as an edit of that control would.
  const bool countChanged = countText != controls.componentCount;
  controls.componentCount = countText;
  controls.rangeStart = exchangedDoubleText(a.rangeStart);
  controls.rangeEnd = exchangedDoubleText(a.rangeEnd);
  controls.switchView = a.switchView != 0;
  controls.onlineMode = a.onlineMode != 0;
  controls.showComponents = a.showComponents != 0;
  controls.fitSummary = a.fitSummary;
  controls.frequencyCorrection = a.frequencyCorrection != 0;
  controls.b0StartAtMinimum = a.b0StartAtMinimum != 0;
  controls.pyramidSteps = intText(a.pyramidSteps);
  controls.pyramidTolerance = exchangedDoubleText(a.pyramidTolerance);
  controls.reloadAmplitude = a.reloadAmplitude != 0;
  controls.reloadFrequency = a.reloadFrequency != 0;
  controls.reloadWidth = a.reloadWidth != 0;
  controls.reloadSumOfSquares = a.reloadSumOfSquares != 0;
  controls.statusText = a.statusText;
  controls.niftiMaps = a.niftiMaps;
  controls.b0Method = a.b0Spline ? 1 : 0;
  controls.b0MapPath = b0MapPath_;
  notify();
  // The count's edit reports its changed text, which runs the count handling.
  if (countChanged) refillComponentList();
}

CestListRow CestDialogModel::rowOf(int c) const {
  const CestDialogState& a = analysis;
  return {a.componentName[c],
          listNumberText(a.amplitudeLower[c]),
          listNumberText(a.amplitude[c]),
          listNumberText(a.amplitudeUpper[c]),
          listNumberText(a.frequencyLower[c]),
          listNumberText(a.frequency[c]),
          listNumberText(a.frequencyUpper[c]),
          listNumberText(a.widthLower[c]),
          listNumberText(a.width[c]),
          listNumberText(a.widthUpper[c])};
}

void CestDialogModel::fillList() {
  listRows.clear();
  // Clamped to 0..kMaxComponents, so a negative or oversized count that readControls stored never
  // indexes past the table.
  const int rows = std::min(std::max(analysis.componentCount, 0), kMaxComponents);
  for (int c = 0; c < rows; ++c) listRows.push_back(rowOf(c));
  notify();
}

void CestDialogModel::OnInitDialog() {
  // 1. The framework's initialisation writes the fields to the controls.
  writeControls();
  // 1-2. Names emptied, Cest.ini read (its values then shown), the table owned by the run.
  initCestDialog(analysis, nullptr, host_.programPath(), prompts_);
  writeControls();
  // 3. The chart is set up by the window. 4. The list: one row per component.
  fillList();
  // 5. Editor hidden; the active series is the analysed one.
  editor.visible = false;
  // initCestDialog was given no series, so the analysed series is set here from the host's active
  // one.
  analysis.cestDocument = host_.activeSeries();
  refreshProtocol();
  notify();
  notifyChart();
}

void CestDialogModel::componentCountEdited(const std::string& text) {
  controls.componentCount = text;
  // Typing in progress (empty, or a lone sign) leaves the list alone. Any other text, even invalid
  // text, runs the count handling, and its readControls then shows the message.
  const std::string::size_type first = text.find_first_not_of(" \t");
  const std::string typed = first == std::string::npos ? std::string() : text.substr(first);
  if (typed.empty() || typed == "-" || typed == "+") return;
  refillComponentList();
}

void CestDialogModel::refillComponentList() {
  readControls();
  // Example: a typed 25 is stored and reset to 1 here. writeControls then sees "1" differ from
  // "25", sets it and refills once more, and that second round finds the text unchanged and stops.
  if (analysis.componentCount > kMaxComponents) analysis.componentCount = 1;
  fillList();
  writeControls();
}

void CestDialogModel::beginCellEdit(int row, int column) {
  analysis.editRow = row;
  analysis.editColumn = column;
  // Row and column are stored before the range check, so commitCellEdit still reads every row back
  // when the editor did not open; it only skips the cell write.
  if (row < 0 || column < 0 || row >= int(listRows.size()) || column >= int(kCestListColumns.size())) return;
  editor.visible = true;
  editor.row = row;
  editor.column = column;
  editor.text = listRows[row][column];
  notify();
}

void CestDialogModel::commitCellEdit(const std::string& text) {
  const int row = analysis.editRow;
  const int column = analysis.editColumn;
  editor.text = text;
  if (row >= 0 && column >= 0 && row < int(listRows.size()) && column < int(kCestListColumns.size()))
    listRows[row][column] = text;
  // Every row is read back: the list replaces the whole table.
  CestDialogState& a = analysis;
  // The rows hold two-decimal text, so one commit rounds every value in the table: an amplitude of
  // 0.126 comes back as 0.13. Only rows both counted and shown are read.
  const int rows = std::min(std::max(a.componentCount, 0), int(listRows.size()));
  for (int r = 0; r < rows; ++r) {
    const CestListRow& cells = listRows[r];
    a.componentName[r] = cells[0];
    a.amplitudeLower[r] = cellNumber(cells[1]);
    a.amplitude[r] = cellNumber(cells[2]);
    a.amplitudeUpper[r] = cellNumber(cells[3]);
    a.frequencyLower[r] = cellNumber(cells[4]);
    a.frequency[r] = cellNumber(cells[5]);
    a.frequencyUpper[r] = cellNumber(cells[6]);
    a.widthLower[r] = cellNumber(cells[7]);
    a.width[r] = cellNumber(cells[8]);
    a.widthUpper[r] = cellNumber(cells[9]);
  }
  writeControls();
}

void CestDialogModel::switchViewClicked() {
  readControls();
  analysis.drawSpectrum();
  notifyChart();
}

void CestDialogModel::showComponentsClicked() {
  readControls();
  analysis.drawSpectrum();
  // x has room for three values per component, enough for any clamped count c.
  double x[3 * kMaxComponents];
  const int c = std::min(std::max(analysis.componentCount, 0), kMaxComponents);
  analysis.startingPoint(c, x);
  analysis.drawFit(x);
  notifyChart();
}

void CestDialogModel::onlineClicked() {
  // Toggles the state directly, without readControls, so other edited controls are not read here.
  analysis.onlineMode = analysis.onlineMode ? 0 : 1;
  controls.onlineMode = analysis.onlineMode != 0;
  host_.setLiveSpectrumMode(analysis.onlineMode != 0);
  notify();
}

void CestDialogModel::doFit() {
  readControls();
  if (!doFitCommand(analysis, prompts_)) return;
  resultsText = analysis.resultsText;
  writeControls();
  notifyChart();
}

void CestDialogModel::correctFrequency() {
  if (!correctFrequencyCommand(analysis, prompts_)) return;
  writeControls();
  notifyChart();
}

void CestDialogModel::loadComponents() {
  // The list is filled from the loaded table and the controls show it. refillComponentList then
  // reads them back, so a loaded count above kMaxComponents becomes 1 there.
  if (!readComponents(analysis, prompts_)) return;
  fillList();
  writeControls();
  refillComponentList();
}

void CestDialogModel::saveComponents() {
  // The file dialog first, then the controls into the fields, then the file.
  const auto answer = prompts_.saveFile([] {
    FileDialogSpec dialog;
    dialog.title = "Save components";
    dialog.defaultExtension = "ini";
    dialog.fileName = "cest-components.ini";
    dialog.filter = "cest-components (*.ini) | *.ini|all files (*.*)|*.*||";
    dialog.overwritePrompt = true;
    return dialog;
  }());
  const std::string path = answer && !answer->paths.empty() ? answer->paths.front() : std::string();
  // The result of readControls is ignored, so the file is written even after a refused field.
  // Fields from the refused one on keep their old values, except an out-of-range count, which is
  // already stored.
  readControls();
  if (Status st = analysis.writeComponents(path); !st) prompts_.message(st.message);
}

void CestDialogModel::loadResults() {
  const bool wasOnline = analysis.onlineMode != 0;
  const Series* active = host_.activeSeries();
  if (!loadResultsCommand(analysis, active, prompts_, active ? host_.seriesPath(active) : std::string())) return;
  // Online mode switched on exactly as the "Online" check box does.
  if (!wasOnline && analysis.onlineMode) host_.setLiveSpectrumMode(true);
  writeControls();
  resultsFocusRequested = true;
  notify();
}

void CestDialogModel::keyZ() {
  if (!keyZCommand(analysis, host_.activeSeries(), prompts_)) return;
  notifyChart();
}

void CestDialogModel::keyY() {
  if (!keyYCommand(analysis, host_.activeSeries(), prompts_)) return;
  resultsText = analysis.resultsText;
  writeControls();
  notifyChart();
}

void CestDialogModel::showOnlinePixel(int64_t pixel) {
  onlinePixelText = std::to_string(pixel);
  notify();
}

void CestDialogModel::stopRun() {
  // Ignored without a run or once a stop is asked, so repeated clicks request one stop.
  if (!runGoing_ || stopRequested_) return;
  stopRequested_ = true;
  job_->requestStop();
  notify();
}

void CestDialogModel::createMaps() { startRun(false); }
void CestDialogModel::pyramidMaps() { startRun(true); }

void CestDialogModel::startRun(bool pyramid) {
  if (runGoing_) {
    prompts_.message(kRunGoing);
    return;
  }
  readControls();
  const Series* series = analysis.cestDocument;
  if (!startMapRun(analysis, series, pyramid, prompts_, series ? host_.seriesPath(series) : std::string())) return;
  // A measured B0 map is read now, so that a wrong file is told before the fit.
  analysis.b0Map.reset();
  const std::string::size_type first = b0MapPath_.find_first_not_of(" \t");
  if (first != std::string::npos) {
    // Trims blanks and tabs at both ends: "  b0.nii " gives "b0.nii".
    const std::string path = b0MapPath_.substr(first, b0MapPath_.find_last_not_of(" \t") - first + 1);
    Expected<std::vector<double>> b0 = readB0Map(path, *series, host_.seriesPath(series));
    if (!b0) {
      analysis.statusText.clear();
      prompts_.message(b0.message());
      writeControls();
      return;
    }
    analysis.b0Map = std::make_shared<const std::vector<double>>(std::move(b0.value()));
  }
  progress.upper = pyramid ? pyramidProgressRange(series->matrixSize, series->sliceCount, analysis.pyramidSteps)
                           : mapProgressRange(series->matrixSize, series->sliceCount);
  progress.position = 0;
  progress.colour = pyramid ? ProgressBar::Colour::Green : ProgressBar::Colour::Red;
  analysis.statusText = "running...";
  (pyramid ? pyramidMapsEnabled : createMapsEnabled) = false;
  runGoing_ = true;
  stopRequested_ = false;
  runPyramid_ = pyramid;
  // The names are copied now and put back in onRunDone, so completion writes under the names the
  // run started with, even if the table is edited meanwhile.
  runNames_ = analysis.componentName;
  pendingClose_ = PendingClose::None;
  writeControls();

  // The run works on a copy of the series: edits of the open series cannot reach it.
  MapRunRequest request;
  // Copying the series can run out of memory. The run state set above is then undone and nothing
  // is started.
  try {
    request = mapRunRequestOnCopy(analysis, *series, pyramid, threads_);
  } catch (const std::bad_alloc&) {
    runGoing_ = false;
    createMapsEnabled = pyramidMapsEnabled = true;
    analysis.statusText.clear();
    writeControls();
    prompts_.message(kNotEnoughMemory);
    return;
  }
  // Both callbacks run on the worker and block in send until the window's thread has handled their
  // message. The destructor closes the channel before the job is reset, so a blocked send returns
  // false rather than waiting on a gone window.
  BlockingChannel* channel = channel_.get();
  const bool started = job_->start(
      std::move(request),
      [this, channel](int64_t done, int64_t) { channel->send([this, done] { onRunProgress(done); }); },
      [this, channel](const JobCompletion& end) { channel->send([this, end] { onRunDone(end); }); });
  if (!started) {
    runGoing_ = false;
    createMapsEnabled = pyramidMapsEnabled = true;
    prompts_.message(kRunGoing);
    notify();
  }
}

void CestDialogModel::onRunProgress(int64_t done) {
  // Ignored once no run is going.
  if (!runGoing_) return;
  progress.position = progressPosition(done);
  analysis.statusText = progressStatusText(int16_t(progress.position), int16_t(progress.upper));
  // Only the status label follows: the other controls keep what the user may be typing
  // while the run goes on.
  controls.statusText = analysis.statusText;
  notify();
}

void CestDialogModel::onRunDone(const JobCompletion& end) {
  runGoing_ = false;
  stopRequested_ = false;
  progress.position = 0;
  createMapsEnabled = true;
  pyramidMapsEnabled = true;
  const PendingClose pending = pendingClose_;
  pendingClose_ = PendingClose::None;
  // A failed status covers both a stop and a refusal; only a refusal shows its message.
  if (!end.status) {
    // Stopped or refused: nothing was written.
    analysis.statusText = end.stopped ? kStoppedText : "";
    writeControls();
    if (!end.stopped) prompts_.message(end.status.message);
    // runGoing_ is already false, so a close recorded during the run now closes instead of asking
    // to stop again.
    switch (pending) {
      case PendingClose::Ok: OnOK(); break;
      case PendingClose::Cancel: OnCancel(); break;
      case PendingClose::SourceWindow: host_.closeSourceWindow(); break;
      case PendingClose::None: break;
    }
    return;
  }
  analysis.mapRun = job_->takeResult();
  // Without a result nothing more happens, and status and buttons stay as reset above.
  if (!analysis.mapRun) return;
  analysis.statusText = kReadyText;
  writeControls();
  // Restores the names copied at the start, before completeMapRun writes and names the outputs.
  analysis.componentName = runNames_;
  const Series* source = analysis.cestDocument;
  const std::string sourcePath = host_.seriesPath(source);
  std::vector<std::string> reopen;
  {
    WaitCursor wait(prompts_);
    reopen = completeMapRun(analysis, *source, sourcePath, prompts_);
  }
  // Closing the source takes this window with it: the host does it after this handler.
  host_.finishMapRun(source, std::move(reopen));
}

// A declined question leaves the run going and the window open. A confirmed one only requests the
// stop, and the close waits for onRunDone.
bool CestDialogModel::askToStop(PendingClose pending) {
  if (!prompts_.confirm(kStopRunQuestion)) return false;
  pendingClose_ = pending;
  job_->requestStop();
  return true;
}

bool CestDialogModel::closeDialog(bool readFirst) {
  if (closed_) return true;
  if (runGoing_) {
    // While a run goes on this always returns false, whatever the answer; the close, if any,
    // happens in onRunDone.
    askToStop(readFirst ? PendingClose::Ok : PendingClose::Cancel);
    return false;
  }
  // The chart loses its title and series.
  analysis.chart.series.clear();
  analysis.chart.title.clear();
  notifyChart();
  // With readFirst (OK), a refused control keeps the dialog open after the chart was already
  // cleared.
  if (readFirst && !readControls()) return false;
  analysis.closeDialog();
  // Set before the host is told, so a close reached again from those host calls returns at once.
  closed_ = true;
  host_.dialogClosing();
  host_.destroyDialog();
  return true;
}

void CestDialogModel::OnOK() { closeDialog(true); }
void CestDialogModel::OnCancel() { closeDialog(false); }

bool CestDialogModel::sourceMayClose() {
  // Returns false while a run goes on. If the user agrees to stop, the source window closes later
  // through the pending close in onRunDone.
  if (!runGoing_) return true;
  askToStop(PendingClose::SourceWindow);
  return false;
}

// Only line series become columns. The first line's x values give the rows, and a shorter line
// leaves its cells empty: lines A with 3 points and B with 2 give three rows, the last ending in a
// bare comma.
std::string chartDataCsv(const ChartPicture& chart) {
  std::vector<const ChartSeries*> lines;
  for (const ChartSeries& s : chart.series)
    if (s.kind == ChartSeries::Kind::Line) lines.push_back(&s);
  std::string csv = "Frequency [ppm]";
  for (const ChartSeries* s : lines) csv += "," + s->name;
  csv += "\n";
  // With no line the CSV holds only the header.
  if (lines.empty()) return csv;
  char number[64];
  for (std::size_t i = 0; i < lines.front()->points.size(); ++i) {
    std::snprintf(number, sizeof number, "%.6f", lines.front()->points[i].first);
    csv += number;
    for (const ChartSeries* s : lines) {
      csv += ",";
      if (i < s->points.size()) {
        std::snprintf(number, sizeof number, "%.6f", s->points[i].second);
        csv += number;
      }
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace vorn
