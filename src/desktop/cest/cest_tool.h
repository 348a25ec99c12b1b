#pragma once
// The CEST analysis of one series window: the view's CestDialogState object (for the view's
// whole life), the "CEST analysis" window while it exists, the command 32929 that opens
// it, and the two feeds from the view's pointer tools (the region's mean signal and the
// live pixel in online mode). A child object of the view widget, so it lives exactly as
// long as the view; it is the window's host (active series, the view's modes, the end of
// a map run).

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/cest_dialog_model.h"
#include "app/command_table.h"
#include "viewer/view_state.h"

class QWidget;

namespace vorn {

class CestAnalysisDialog;
class DocumentManager;

class CestTool : public QObject, public CestDialogHost {
  Q_OBJECT

 public:
  // The tool of a view widget, or null before the view's first CEST command.
  static CestTool* of(const QWidget* view);
  // The tool of the view of `context`, made on first use.
  static CestTool* ensure(CommandContext& context);

  CestTool(QWidget* view, const CommandContext& context);
  ~CestTool() override;

  CestDialogState analysis;
  CestAnalysisDialog* dialog() const { return dialog_; }

  // "CEST analysis" (32929): the view's steps, the window (raised if it is open already),
  // the request for a region.
  void start(CommandContext& context);

  // Pointer feeds from the view.
  // The flag a left button press reloads cestRoiPending from.
  int roiWanted() const { return analysis.roiWanted; }
  // A region released in CEST region mode: its mean signal per dynamic becomes the
  // spectrum, which the window shows.
  void regionSignal(const std::vector<int32_t>& signal);
  // A pointer move in online mode: the pixel's signal (zeros off a reference image) and,
  // on a reference image, its index in label 1298.
  void livePixel(const LivePixelSpectrum& live);
  // Whether the series may close now; during a map run the user is asked (see
  // CestDialogModel::sourceMayClose).
  bool seriesMayClose();

  // CestDialogHost.
  const Series* activeSeries() override;
  std::string seriesPath(const Series* series) override;
  std::string programPath() override;
  void setLiveSpectrumMode(bool on) override;
  void dialogClosing() override;
  void post(std::function<void()> function) override;
  void finishMapRun(const Series* source, std::vector<std::string> paths) override;
  void destroyDialog() override;
  void closeSourceWindow() override;

 private:
  CVelmorDoc* documentOf(const Series* series) const;

  QWidget* view_;
  ViewState* viewState_;
  CVelmorDoc* document_;
  DocumentManager* documents_;
  Prompts* prompts_;
  // The levels above the view, for cascading the windows after a run.
  CommandContext shell_;
  QPointer<CestAnalysisDialog> dialog_;
  std::shared_ptr<CestTool*> self_ = std::make_shared<CestTool*>(nullptr);
};

}  // namespace vorn
