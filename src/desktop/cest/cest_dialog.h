#pragma once
// The "CEST analysis" window (resource 203): a modeless window over a CestDialogModel,
// owned by the main window so that it stays above it (message boxes, file dialogs and
// clicks into the series windows no longer bury it) while both take input, which holds every value the controls show and does what
// the controls ask. Every control's object name is its id; the controls sit where the
// resource puts them, in dialog units converted with the window font's base units.
//
// The window only mirrors the model: typing and clicking go into the model's `controls`
// and call its handlers; after each handler the window shows the model again. The keys
// Z and Y are taken before any control sees them (and then handed on), except while the
// list's cell editor has the focus, where they are letters of a name.

#include <QDialog>
#include <memory>

#include "app/cest_dialog_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vorn {

class ZSpectrumChart;

class CestAnalysisDialog : public QDialog {
  Q_OBJECT

 public:
  // Creates the window and runs OnInitDialog. `threads` of map runs: 0 for every core.
  // `owner`: the main window, which the window stays above (none: a window of its own).
  CestAnalysisDialog(CestDialogState& analysis, CestDialogHost& host, Prompts& prompts, int threads = 0,
                     QWidget* owner = nullptr);
  ~CestAnalysisDialog() override;

  CestDialogModel& model() { return *model_; }
  ZSpectrumChart* chart() const { return chart_; }

  // Shows the model's values in the controls.
  void showModel();
  // Shows the model's chart picture.
  void showChart();

  // "Close" and Enter (OnOK), Esc (OnCancel).
  void accept() override;
  void reject() override;

  // The pixel size of a dialog-unit rectangle with this window's font.
  QRect dialogRect(int x, int y, int width, int height) const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* makeEdit(int id, int x, int y, int w, int h, bool rightAligned);
  QPushButton* makeButton(int id, const char* text, int x, int y, int w, int h);
  QCheckBox* makeCheck(int id, const char* text, int x, int y, int w, int h);
  QLabel* makeLabel(int id, const char* text, int x, int y, int w = 0, int h = 8);
  void placeCellEditor();
  void showList();
  void commitEditor();

  std::unique_ptr<CestDialogModel> model_;
  double baseX_ = 6.0;
  double baseY_ = 13.0;
  ZSpectrumChart* chart_ = nullptr;
  QLineEdit* countEdit_ = nullptr;
  QLineEdit* rangeStartEdit_ = nullptr;
  QLineEdit* rangeEndEdit_ = nullptr;
  QCheckBox* switchViewBox_ = nullptr;
  QCheckBox* onlineBox_ = nullptr;
  QLabel* onlinePixelLabel_ = nullptr;
  QCheckBox* showComponentsBox_ = nullptr;
  QLabel* fitSummaryLabel_ = nullptr;
  QTableWidget* list_ = nullptr;
  QLineEdit* cellEditor_ = nullptr;
  QCheckBox* frequencyCorrectionBox_ = nullptr;
  QCheckBox* b0StartBox_ = nullptr;
  QPlainTextEdit* resultsBox_ = nullptr;
  QPushButton* createMapsButton_ = nullptr;
  QPushButton* pyramidMapsButton_ = nullptr;
  QLineEdit* stepsEdit_ = nullptr;
  QLineEdit* toleranceEdit_ = nullptr;
  QCheckBox* reloadAmplitudeBox_ = nullptr;
  QCheckBox* reloadFrequencyBox_ = nullptr;
  QCheckBox* reloadWidthBox_ = nullptr;
  QCheckBox* reloadSumOfSquaresBox_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QLabel* protocolLabel_ = nullptr;
  QCheckBox* niftiMapsBox_ = nullptr;
  QComboBox* b0MethodBox_ = nullptr;
  QLineEdit* b0MapEdit_ = nullptr;
  int progressColour_ = -1;
  // The key event last handled as Z or Y (a key travels up through several widgets).
  const QEvent* lastKey_ = nullptr;
  quint64 lastKeyTime_ = 0;
};

}  // namespace vorn
