/*
 * Builds the CEST analysis window's controls at dialog-unit places and ties them to a
 * CestDialogModel that holds every value. User edits and clicks are written into the model's
 * `controls` and call its handlers. The model brings the window up to date through its `changed`
 * and `chartChanged` callbacks, which run showModel and showChart; these copy values back with
 * signals blocked and only where they differ. List cells are edited in an overlay line edit that a
 * click on the list opens and that focus-out commits. An application-wide event filter passes the
 * Z and Y keys to the model once per press and then lets them go on as usual.
 */
#include "desktop/cest/cest_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <cmath>

#include "desktop/cest/z_spectrum_chart.h"

namespace vorn {

namespace {

using C = CestControls;

QString text(const std::string& s) { return QString::fromStdString(s); }

// Writes only when the text differs: setText would move the cursor to the end of an edit the user
// is typing in. The signal blocker keeps the write from looking like a change made by the user.
void setTextIfChanged(QLineEdit* edit, const std::string& value) {
  const QString t = text(value);
  if (edit->text() != t) {
    const QSignalBlocker block(edit);
    edit->setText(t);
  }
}

// Signals are blocked so that showing a stored state is not reported to listeners as a change.
void setChecked(QCheckBox* box, bool on) {
  const QSignalBlocker block(box);
  box->setChecked(on);
}

// Only the item's first creation in showList sets this, so an item keeps its column's shade: grey
// for column 0, light grey for columns 2, 5 and 8, white otherwise.
QColor cellColour(int column) {
  if (column == 0) return QColor(200, 200, 200);
  if (column == 2 || column == 5 || column == 8) return QColor(230, 230, 230);
  return QColor(255, 255, 255);
}

}  // namespace

// The base units must be set before the first dialogRect call, because every geometry below
// depends on them. The callbacks are connected before OnInitDialog so that its changes can already
// reach widgets that exist.
CestAnalysisDialog::CestAnalysisDialog(CestDialogState& analysis, CestDialogHost& host, Prompts& prompts, int threads,
                                       QWidget* owner)
    : QDialog(owner), model_(std::make_unique<CestDialogModel>(analysis, host, prompts, threads)) {
  setModal(false);
  setObjectName(QString::number(C::kDialog));
  setWindowTitle(kCestDialogCaption);
  // The resource's font, "MS Shell Dlg" 8: the desktop's own face at 8 points.
  QFont dialogFont = font();
  dialogFont.setPointSize(8);
  setFont(dialogFont);
  const QFontMetrics metrics(dialogFont);
  // Half the advance of the 52 letters divided by 26, rounded half up. For example, an advance of
  // 312 px gives 312/26 = 12, then (12+1)/2 = 6 px per horizontal base unit. The max keeps every
  // rect from collapsing to zero.
  const int alphabet = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = std::max(1, (alphabet / 26 + 1) / 2);
  baseY_ = std::max(1, metrics.height());
  // The resource's 444 units and a row for the map run's outputs and B0 shift.
  setFixedSize(dialogRect(0, 0, 521, 462).size());
  // The resource places the window at (300, 0) on the screen; it is kept on the screen.
  QPoint place = dialogRect(300, 0, 0, 0).topLeft();
  // Without a primary screen the raw place is used. Otherwise x is pulled left so the right edge
  // fits. With base 6, x = 300 units is 450 px and the width is 782 px; on a screen spanning 0 to
  // 1023, x becomes 1024 - 782 = 242. y is only kept at or below the top.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    place.setX(std::max(area.left(), std::min(area.left() + place.x(), area.right() + 1 - width())));
    place.setY(std::max(area.top(), area.top() + place.y()));
  }
  move(place);

  // Groups first, so the controls inside lie above them.
  auto* mapsGroup = new QGroupBox("calculate maps", this);
  mapsGroup->setGeometry(dialogRect(448, 274, 66, 143));
  // An untitled frame inside the maps group, spanning units 306 to 359, around the pyramid button,
  // steps and tolerance.
  auto* pyramidGroup = new QGroupBox(this);
  pyramidGroup->setGeometry(dialogRect(448, 306, 66, 53));

  chart_ = new ZSpectrumChart(prompts, this);
  chart_->setGeometry(dialogRect(7, 7, 507, 228));
  // Which protocol the spectrum uses: the protocol file beside the series, or the even grid.
  protocolLabel_ = makeLabel(C::kProtocol, "", 9, 236, 503, 8);
  protocolLabel_->setToolTip(
      "The offsets and M0 images come from NAME.offsets or NAME.seq beside the series;\n"
      "with such a file the frequency range is the fit range. Without one, dynamic 0 is M0\n"
      "and the other dynamics lie evenly over the frequency range.");

  // Id 0 leaves the label without an object name. Width 0 sizes it to its text.
  makeLabel(0, "No. of signal components:", 7, 249);
  countEdit_ = makeEdit(C::kComponentCount, 93, 246, 28, 14, true);
  makeLabel(0, "Frequency range:", 133, 249);
  rangeStartEdit_ = makeEdit(C::kRangeStart, 192, 246, 28, 14, true);
  makeLabel(0, "--", 225, 249);
  rangeEndEdit_ = makeEdit(C::kRangeEnd, 235, 246, 28, 14, true);
  QPushButton* loadResults = makeButton(C::kLoadResults, "Load results", 297, 246, 48, 14);
  QPushButton* correct = makeButton(C::kCorrectFrequency, "Ferq. corr.", 354, 246, 48, 14);
  QPushButton* fit = makeButton(C::kDoFit, "Do fit", 464, 246, 50, 14);

  switchViewBox_ = makeCheck(C::kSwitchView, "switch view", 7, 263, 53, 10);
  onlineBox_ = makeCheck(C::kOnline, "Online", 93, 263, 36, 10);
  onlinePixelLabel_ = makeLabel(C::kOnlinePixel, "", 141, 264, 29, 8);
  showComponentsBox_ = makeCheck(C::kShowComponents, "Show components", 191, 263, 74, 10);
  fitSummaryLabel_ = makeLabel(C::kFitSummary, "R^2:", 298, 264, 100, 8);

  makeLabel(0, "Initial guess:", 7, 278);
  list_ = new QTableWidget(0, int(kCestListColumns.size()), this);
  list_->setObjectName(QString::number(C::kComponentList));
  list_->setGeometry(dialogRect(7, 288, 438, 80));
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);  // full-row selection
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setShowGrid(true);
  // The table's own editing is off; cells are edited only through cellEditor_, which the viewport
  // filter opens.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->verticalHeader()->setVisible(false);
  // Rows are the font height plus 4 px, so each fits one line of text.
  list_->verticalHeader()->setDefaultSectionSize(metrics.height() + 4);
  list_->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < int(kCestListColumns.size()); ++c) {
    auto* header = new QTableWidgetItem(kCestListColumns[c].header);
    header->setTextAlignment(kCestListColumns[c].centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
    list_->setHorizontalHeaderItem(c, header);
    list_->setColumnWidth(c, kCestListColumns[c].width);
  }
  // Mouse clicks on cells arrive at the viewport, not at the table widget, so the filter watches
  // the viewport.
  list_->viewport()->installEventFilter(this);

  // A child of the dialog, not of the table. placeCellEditor moves it over the edited cell,
  // replacing this starting geometry, and raises it above the list.
  cellEditor_ = new QLineEdit(this);
  cellEditor_->setObjectName(QString::number(C::kCellEditor));
  cellEditor_->setGeometry(dialogRect(208, 306, 40, 14));
  cellEditor_->setStyleSheet("QLineEdit { border: 1px solid black; }");
  cellEditor_->hide();
  cellEditor_->installEventFilter(this);

  QPushButton* loadComponents = makeButton(C::kLoadComponents, "Load comp.", 337, 371, 50, 14);
  QPushButton* saveComponents = makeButton(C::kSaveComponents, "Save comp.", 395, 371, 50, 14);
  frequencyCorrectionBox_ = makeCheck(C::kFrequencyCorrection, "freq-corr", 395, 392, 45, 10);
  b0StartBox_ = makeCheck(C::kB0StartAtMinimum, kB0StartText, 395, 402, 50, 10);
  b0StartBox_->setToolTip(
      "The frequency correction also starts with the main line at the spectrum's minimum\n"
      "and keeps the better fit (for large B0 shifts).");

  makeLabel(0, "Results:", 7, 372);
  resultsBox_ = new QPlainTextEdit(this);
  resultsBox_->setObjectName(QString::number(C::kResults));
  resultsBox_->setGeometry(dialogRect(7, 382, 268, 55));
  resultsBox_->setReadOnly(true);
  // The tab stop is as wide as a value like "width=-10.00 ", so tab-separated result columns line
  // up.
  resultsBox_->setTabStopDistance(metrics.horizontalAdvance("width=-10.00 "));

  createMapsButton_ = makeButton(C::kCreateMaps, "Create maps", 464, 288, 50, 14);
  pyramidMapsButton_ = makeButton(C::kPyramidMaps, "Pyramid maps", 464, 311, 50, 14);
  makeLabel(0, "No. of steps:", 452, 331);
  stepsEdit_ = makeEdit(C::kPyramidSteps, 496, 327, 18, 14, false);
  makeLabel(0, "Tolerance:", 452, 345);
  toleranceEdit_ = makeEdit(C::kPyramidTolerance, 496, 342, 18, 14, false);
  makeLabel(0, "Reload results:", 452, 361);
  reloadAmplitudeBox_ = makeCheck(C::kReloadAmplitude, "amplitude", 457, 371, 47, 10);
  reloadFrequencyBox_ = makeCheck(C::kReloadFrequency, "frequency", 457, 382, 49, 10);
  reloadWidthBox_ = makeCheck(C::kReloadWidth, "width", 457, 393, 33, 10);
  reloadSumOfSquaresBox_ = makeCheck(C::kReloadSumOfSquares, "ss", 457, 405, 23, 10);
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QString::number(C::kProgress));
  progressBar_->setGeometry(dialogRect(337, 423, 78, 14));
  progressBar_->setTextVisible(false);
  // Placeholder range; showModel replaces it with the model's progress bounds.
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  statusLabel_ = makeLabel(C::kStatus, "running...", 340, 412, 77, 8);
  // Stops the map run beside its progress (closing the window asks first and closes it).
  stopButton_ = makeButton(C::kStopRun, "Stop", 417, 423, 26, 14);
  stopButton_->setToolTip("Stop the map run; nothing of it is written.");
  // The map run's outputs and each pixel's B0 shift, as cest-maps has them.
  niftiMapsBox_ = makeCheck(C::kNiftiMaps, kNiftiMapsText, 7, 446, 70, 10);
  niftiMapsBox_->setToolTip(
      "Also write the maps as gzipped float NIfTI (.nii.gz, NaN where not fitted),\n"
      "with the B0 shift and the solver's stop code per pixel.");
  makeLabel(0, kB0MethodLabel, 85, 447, 14);
  b0MethodBox_ = new QComboBox(this);
  b0MethodBox_->setObjectName(QString::number(C::kB0Method));
  for (const char* method : kB0Methods) b0MethodBox_->addItem(QString::fromUtf8(method));
  b0MethodBox_->setGeometry(dialogRect(100, 444, 50, 14));
  b0MethodBox_->setToolTip(
      "Each pixel's B0 shift in map runs: the six-line correction of \"freq-corr\", or the\n"
      "minimum of a smoothing spline through its Z-spectrum (-1 ... +1 ppm).");
  makeLabel(0, kB0MapLabel, 160, 447, 48);
  // Not right-aligned, and the Z/Y filter leaves it alone so that a path can contain those
  // letters.
  b0MapEdit_ = makeEdit(C::kB0MapFile, 208, 444, 247, 14, false);
  b0MapEdit_->setToolTip(
      "A measured B0 map in ppm (a NIfTI volume or a vorn series such as ---wasabi-B0.img);\n"
      "it comes before the six-line or spline shift. Empty: none.");
  QPushButton* browseB0 = makeButton(C::kB0MapBrowse, "Browse...", 464, 444, 50, 14);
  QPushButton* close = makeButton(C::kClose, "Close", 464, 423, 50, 14);
  // Close is the only default button, because makeButton turns auto-default off for the others.
  // Enter elsewhere therefore reaches accept, and through it OnOK.
  close->setDefault(true);
  close->setAutoDefault(true);

  // Both references point into model_, which the dialog owns, so the lambdas below may capture
  // them. The connections use `this` as context and are dropped with the dialog.
  CestDialogModel& m = *model_;
  CestDialogControls& controls = m.controls;
  // textEdited fires only for user typing, not for setText, so showModel's writes do not loop
  // back. Only the count goes to a model handler; the range, steps and tolerance edits just store
  // their text.
  connect(countEdit_, &QLineEdit::textEdited, this,
          [&m](const QString& t) { m.componentCountEdited(t.toStdString()); });
  connect(rangeStartEdit_, &QLineEdit::textEdited, this,
          [&controls](const QString& t) { controls.rangeStart = t.toStdString(); });
  connect(rangeEndEdit_, &QLineEdit::textEdited, this,
          [&controls](const QString& t) { controls.rangeEnd = t.toStdString(); });
  connect(stepsEdit_, &QLineEdit::textEdited, this,
          [&controls](const QString& t) { controls.pyramidSteps = t.toStdString(); });
  connect(toleranceEdit_, &QLineEdit::textEdited, this,
          [&controls](const QString& t) { controls.pyramidTolerance = t.toStdString(); });
  // clicked is not emitted by setChecked, so only user clicks land here. The value is stored
  // before the handler runs, so the handler sees the new state.
  connect(switchViewBox_, &QCheckBox::clicked, this, [&m](bool on) {
    m.controls.switchView = on;
    m.switchViewClicked();
  });
  connect(onlineBox_, &QCheckBox::clicked, this, [&m](bool on) {
    m.controls.onlineMode = on;
    m.onlineClicked();
  });
  connect(showComponentsBox_, &QCheckBox::clicked, this, [&m](bool on) {
    m.controls.showComponents = on;
    m.showComponentsClicked();
  });
  // For boxes that only store their state through a pointer to the member and call no handler.
  // model_ is read at click time.
  auto keepCheck = [this](QCheckBox* box, bool CestDialogControls::*field) {
    connect(box, &QCheckBox::clicked, this, [this, field](bool on) { model_->controls.*field = on; });
  };
  keepCheck(frequencyCorrectionBox_, &CestDialogControls::frequencyCorrection);
  keepCheck(b0StartBox_, &CestDialogControls::b0StartAtMinimum);
  keepCheck(reloadAmplitudeBox_, &CestDialogControls::reloadAmplitude);
  keepCheck(reloadFrequencyBox_, &CestDialogControls::reloadFrequency);
  keepCheck(reloadWidthBox_, &CestDialogControls::reloadWidth);
  keepCheck(reloadSumOfSquaresBox_, &CestDialogControls::reloadSumOfSquares);
  keepCheck(niftiMapsBox_, &CestDialogControls::niftiMaps);
  // activated fires on the user's choice only, not on showModel's setCurrentIndex.
  connect(b0MethodBox_, &QComboBox::activated, this, [&controls](int index) { controls.b0Method = index; });
  connect(b0MapEdit_, &QLineEdit::textEdited, this,
          [&controls](const QString& t) { controls.b0MapPath = t.toStdString(); });
  // The file dialog starts in the folder of the current path. A cancelled dialog returns an empty
  // name and changes nothing. setText does not emit textEdited, so the path is stored in the
  // controls here as well.
  connect(browseB0, &QPushButton::clicked, this, [this, &controls] {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QString::fromUtf8(kB0MapLabel), QFileInfo(b0MapEdit_->text()).absolutePath(),
        QStringLiteral("B0 maps (*.nii *.nii.gz *.img);;all files (*)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (chosen.isEmpty()) return;
    b0MapEdit_->setText(chosen);
    controls.b0MapPath = chosen.toStdString();
  });
  connect(loadResults, &QPushButton::clicked, this, [&m] { m.loadResults(); });
  connect(correct, &QPushButton::clicked, this, [&m] { m.correctFrequency(); });
  connect(fit, &QPushButton::clicked, this, [&m] { m.doFit(); });
  connect(loadComponents, &QPushButton::clicked, this, [&m] { m.loadComponents(); });
  connect(saveComponents, &QPushButton::clicked, this, [&m] { m.saveComponents(); });
  connect(createMapsButton_, &QPushButton::clicked, this, [&m] { m.createMaps(); });
  connect(pyramidMapsButton_, &QPushButton::clicked, this, [&m] { m.pyramidMaps(); });
  connect(stopButton_, &QPushButton::clicked, this, [&m] { m.stopRun(); });
  // Close does not hide the window by itself; accept hands the decision to the model's OnOK.
  connect(close, &QPushButton::clicked, this, &CestAnalysisDialog::accept);

  // None of the connections above call showModel. The window catches up only when the model
  // invokes these callbacks.
  m.changed = [this] { showModel(); };
  m.chartChanged = [this] { showChart(); };
  // Filtering at the application level sees a key press before the focused control handles it.
  // This is how Z and Y are caught anywhere in the window.
  qApp->installEventFilter(this);

  // The window is shown explicitly afterwards, so the controls match the model even if
  // OnInitDialog calls neither callback.
  m.OnInitDialog();
  showModel();
  showChart();
}

// The filter is removed first so that no more events reach a window being torn down. The callbacks
// are cleared because they capture `this`.
CestAnalysisDialog::~CestAnalysisDialog() {
  qApp->removeEventFilter(this);
  model_->changed = nullptr;
  model_->chartChanged = nullptr;
}

// Horizontal values are units × baseX / 4 and vertical values are units × baseY / 8, each rounded
// on its own. With bases 6 and 13, (7, 7, 507, 228) becomes (11, 11, 761, 371), since 10.5 and
// 760.5 round away from zero.
QRect CestAnalysisDialog::dialogRect(int x, int y, int width, int height) const {
  auto px = [](int units, double base, int per) { return int(std::lround(units * base / per)); };
  return QRect(px(x, baseX_, 4), px(y, baseY_, 8), px(width, baseX_, 4), px(height, baseY_, 8));
}

QLineEdit* CestAnalysisDialog::makeEdit(int id, int x, int y, int w, int h, bool rightAligned) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  edit->setGeometry(dialogRect(x, y, w, h));
  if (rightAligned) edit->setAlignment(Qt::AlignRight);
  return edit;
}

// Auto-default is turned off so that a focused button does not take Enter from Close.
QPushButton* CestAnalysisDialog::makeButton(int id, const char* label, int x, int y, int w, int h) {
  auto* button = new QPushButton(label, this);
  button->setObjectName(QString::number(id));
  button->setGeometry(dialogRect(x, y, w, h));
  button->setAutoDefault(false);
  return button;
}

// The box only grows to its size hint, never shrinks below the rect given in units.
QCheckBox* CestAnalysisDialog::makeCheck(int id, const char* label, int x, int y, int w, int h) {
  auto* box = new QCheckBox(label, this);
  box->setObjectName(QString::number(id));
  const QRect r = dialogRect(x, y, w, h);
  // The box keeps its place; its text may need a little more room than the resource gave.
  box->setGeometry(r.x(), r.y(), std::max(r.width(), box->sizeHint().width()), std::max(r.height(), box->sizeHint().height()));
  return box;
}

// A positive width keeps the width given in units, and width 0 uses the text's width. Either way
// the label is at least as tall as its text needs.
QLabel* CestAnalysisDialog::makeLabel(int id, const char* label, int x, int y, int w, int h) {
  auto* l = new QLabel(label, this);
  if (id != 0) l->setObjectName(QString::number(id));
  const QRect r = dialogRect(x, y, w, h);
  if (w > 0)
    l->setGeometry(r.x(), r.y(), r.width(), std::max(r.height(), l->sizeHint().height()));
  else
    l->setGeometry(r.x(), r.y(), l->sizeHint().width(), std::max(r.height(), l->sizeHint().height()));
  return l;
}

// Copies every value from the model. The list is filled before placeCellEditor because the
// editor's place depends on the list's rows and cell rects. A request to focus the results is
// consumed once.
void CestAnalysisDialog::showModel() {
  const CestDialogModel& m = *model_;
  const CestDialogControls& c = m.controls;
  setTextIfChanged(countEdit_, c.componentCount);
  setTextIfChanged(rangeStartEdit_, c.rangeStart);
  setTextIfChanged(rangeEndEdit_, c.rangeEnd);
  setChecked(switchViewBox_, c.switchView);
  setChecked(onlineBox_, c.onlineMode);
  setChecked(showComponentsBox_, c.showComponents);
  fitSummaryLabel_->setText(text(c.fitSummary));
  setChecked(frequencyCorrectionBox_, c.frequencyCorrection);
  setChecked(b0StartBox_, c.b0StartAtMinimum);
  setTextIfChanged(stepsEdit_, c.pyramidSteps);
  setTextIfChanged(toleranceEdit_, c.pyramidTolerance);
  setChecked(reloadAmplitudeBox_, c.reloadAmplitude);
  setChecked(reloadFrequencyBox_, c.reloadFrequency);
  setChecked(reloadWidthBox_, c.reloadWidth);
  setChecked(reloadSumOfSquaresBox_, c.reloadSumOfSquares);
  statusLabel_->setText(text(c.statusText));
  onlinePixelLabel_->setText(text(m.onlinePixelText));
  protocolLabel_->setText(text(m.protocolText));
  setChecked(niftiMapsBox_, c.niftiMaps);
  if (b0MethodBox_->currentIndex() != c.b0Method) {
    const QSignalBlocker block(b0MethodBox_);
    b0MethodBox_->setCurrentIndex(c.b0Method);
  }
  setTextIfChanged(b0MapEdit_, c.b0MapPath);

  QString results = text(m.resultsText);
  // Line breaks are normalised so that the comparison with the box's contents matches. The box is
  // then replaced only when the text really changed, which keeps its cursor and scroll otherwise.
  results.replace("\r\n", "\n");
  if (resultsBox_->toPlainText() != results) resultsBox_->setPlainText(results);

  createMapsButton_->setEnabled(m.createMapsEnabled);
  pyramidMapsButton_->setEnabled(m.pyramidMapsEnabled);
  stopButton_->setEnabled(m.stopEnabled());
  // The upper bound is at least 1, because a 0-to-0 range makes QProgressBar show a busy
  // indicator. For example, upper 0 with position 5 gives range 0 to 1 and value 1.
  progressBar_->setRange(0, std::max(1, m.progress.upper));
  progressBar_->setValue(std::clamp(m.progress.position, 0, std::max(1, m.progress.upper)));
  // progressColour_ starts at -1, so the first call sets a style sheet. After that the sheet is
  // only rewritten when the colour changes.
  const int colour = int(m.progress.colour);
  if (colour != progressColour_) {
    progressColour_ = colour;
    switch (m.progress.colour) {
      case CestDialogModel::ProgressBar::Colour::Red:
        progressBar_->setStyleSheet("QProgressBar::chunk { background-color: rgb(255, 0, 0); }");
        break;
      case CestDialogModel::ProgressBar::Colour::Green:
        progressBar_->setStyleSheet("QProgressBar::chunk { background-color: rgb(0, 255, 0); }");
        break;
      // An empty sheet returns the chunk to the style's own look.
      case CestDialogModel::ProgressBar::Colour::Standard: progressBar_->setStyleSheet(""); break;
    }
  }
  showList();
  placeCellEditor();
  if (model_->resultsFocusRequested) {
    model_->resultsFocusRequested = false;
    resultsBox_->setFocus();
  }
}

// setRowCount adds empty rows or drops extra ones. Items are created once, with flags, shade and
// alignment. After that only their text is rewritten, and only when it changed. Each row must have
// a value for every column of kCestListColumns.
void CestAnalysisDialog::showList() {
  const std::vector<CestListRow>& rows = model_->listRows;
  if (list_->rowCount() != int(rows.size())) list_->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r)
    for (int c = 0; c < int(kCestListColumns.size()); ++c) {
      QTableWidgetItem* item = list_->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setBackground(cellColour(c));
        item->setTextAlignment(kCestListColumns[c].centred ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        list_->setItem(r, c, item);
      }
      const QString t = text(rows[r][c]);
      if (item->text() != t) item->setText(t);
    }
}

// The editor hides when the model closes it or when its row no longer exists in the list.
// visualRect is in viewport coordinates and is mapped to the dialog, the editor's parent. While
// the editor has focus its text is not replaced, so a refresh does not overwrite the user's
// typing.
void CestAnalysisDialog::placeCellEditor() {
  const auto& e = model_->editor;
  if (!e.visible || e.row >= list_->rowCount()) {
    cellEditor_->hide();
    return;
  }
  QRect cell = list_->visualRect(list_->model()->index(e.row, e.column));
  cell.moveTopLeft(list_->viewport()->mapTo(this, cell.topLeft()));
  cellEditor_->setGeometry(cell);
  if (!cellEditor_->hasFocus()) setTextIfChanged(cellEditor_, e.text);
  cellEditor_->show();
  cellEditor_->raise();
}

// A hidden editor commits nothing, so losing focus after it was closed has no effect.
void CestAnalysisDialog::commitEditor() {
  if (!cellEditor_->isVisible()) return;
  model_->commitCellEdit(cellEditor_->text().toStdString());
}

void CestAnalysisDialog::showChart() { chart_->showPicture(model_->analysis.chart); }

// Both hand the decision to the model instead of QDialog's hide, so the window stays until the
// model closes it.
void CestAnalysisDialog::accept() { model_->OnOK(); }
void CestAnalysisDialog::reject() { model_->OnCancel(); }

void CestAnalysisDialog::closeEvent(QCloseEvent* event) {
  // The close box is OnCancel; the window goes when the model says so.
  event->ignore();
  model_->OnCancel();
}

bool CestAnalysisDialog::eventFilter(QObject* watched, QEvent* event) {
  // A left release on a cell starts an edit at that row and column; outside any cell it passes -1,
  // -1. Returning false lets the table still select the row.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      const QModelIndex index = list_->indexAt(mouse->position().toPoint());
      model_->beginCellEdit(index.isValid() ? index.row() : -1, index.isValid() ? index.column() : -1);
      // Unlike placeCellEditor, the text is set even though focus follows, because a new edit must
      // start from the model's text, fully selected.
      if (index.isValid() && model_->editor.visible) {
        placeCellEditor();
        cellEditor_->setText(text(model_->editor.text));
        cellEditor_->setFocus();
        cellEditor_->selectAll();
      }
    }
    return false;
  }
  if (watched == cellEditor_) {
    // Losing focus commits the cell; the event is not consumed.
    if (event->type() == QEvent::FocusOut) {
      commitEditor();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter finishes the cell (the list takes the focus, which commits it) instead
        // of pressing "Close".
        list_->setFocus();
        return true;
      }
    }
  }
  // The filter is application-wide, so keys for widgets outside this window are left alone. A key
  // release clears the duplicate marker for the next press. Shift is allowed, but Ctrl, Alt or
  // Meta pass the key through untouched.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
      lastKey_ = nullptr;
      return false;
    }
    if (key->key() != Qt::Key_Z && key->key() != Qt::Key_Y) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (widget == cellEditor_ || cellEditor_->isAncestorOf(widget)) return false;
    // A file name takes every letter: Z and Y typed there are text.
    if (widget == b0MapEdit_) return false;
    // A key travels from the focus widget up through its parents: handle it once.
    if (event == lastKey_ && key->timestamp() == lastKeyTime_) return false;
    lastKey_ = event;
    lastKeyTime_ = key->timestamp();
    if (key->key() == Qt::Key_Z)
      model_->keyZ();
    else
      model_->keyY();
    return false;  // then the ordinary handling
  }
  // Everything that is not caught above goes to QDialog's own filter.
  return QDialog::eventFilter(watched, event);
}

}  // namespace vorn
