#pragma once
// CVelmorView: the scrolling window of one series. It owns the view's ViewState,
// forwards commands, keys and mouse events to it, paints the picture through the shared
// painter and draws what the pointer tools draw straight onto the window (the rubber
// band, free-hand segments, statistics texts, marks); those drawings last until the
// window is next repainted, as on a window without a backing picture. Dragging with the
// middle button sets the display window (window/level); no other tool uses that button.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <functional>
#include <optional>
#include <vector>

#include "app/command_table.h"
#include "app/velmor_doc.h"
#include "viewer/view_state.h"

namespace vorn {

class Prompts;

class CVelmorView : public QAbstractScrollArea, public ViewWindow {
  Q_OBJECT

 public:
  CVelmorView(CVelmorDoc& doc, Prompts& prompts, QWidget* parent = nullptr);
  ~CVelmorView() override;

  CVelmorDoc* document() const { return doc_; }
  ViewState& state() { return state_; }
  const ViewState& state() const { return state_; }
  Prompts& prompts() { return prompts_; }

  // The document is closing: forget it (the window goes soon after).
  void detach();

  // Initial update (first attach, and what "Refresh screen" starts with).
  void OnInitialUpdate();

  // ViewWindow: repaint, scrolling extent and status text of a view operation.
  void showResponse(const ViewResponse& response) override;
  void invertOutline() override;

  // Where the pointer readout goes (status-bar pane 0).
  std::function<void(const QString&)> onReadout;
  // The CEST analysis: the dialog's roiWanted flag, the region spectrum of a released
  // region and the pixel spectrum of online mode. Unset until the analysis is wired.
  std::function<int()> roiWanted;
  std::function<void(const std::vector<int32_t>&)> onCestSignal;
  std::function<void(const LivePixelSpectrum&)> onLiveSpectrum;

  // The view "Refresh screen" of the exported RefreshScreen acts on: the view that was
  // active at the last initial update, null when it has closed since.
  static CVelmorView* refreshTarget();
  static void setRefreshTarget(CVelmorView* view);

  // The picture of the window as it is painted now (for tests and screenshots).
  QImage paintedPicture();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void documentChanged(const DocumentChangeEvent& event);
  void updateScrollBars();
  void repaintAs(Repaint repaint);
  void clearWindowDrawings();
  // Paints the stale part of the picture (the series with its overlays).
  void renderPicture();
  void drawWindowDrawings(QPainter& painter);
  WindowPoint windowPoint(const QPoint& p) const { return WindowPoint{p.x(), p.y()}; }

  // Window/level by dragging with the middle button: where the drag started and the
  // window it started from.
  struct WindowDrag {
    QPoint start;
    int16_t lower = 0;
    int16_t upper = 0;
  };
  std::optional<WindowDrag> windowDrag_;

  CVelmorDoc* doc_;
  Prompts& prompts_;
  ViewState state_;
  int listener_ = 0;
  bool verticalScrollByUser_ = true;

  // Drawn straight on the window since the last repaint.
  struct WindowDrawings {
    std::vector<WindowSegment> freehand;
    std::optional<std::pair<WindowPoint, WindowPoint>> rubberBand;
    std::vector<RoiTextLine> text;
    std::vector<WindowPoint> marks;
    std::vector<WindowPoint> markedPolyline;
    bool invertedOutline = false;
    bool empty() const {
      return freehand.empty() && !rubberBand && text.empty() && marks.empty() && markedPolyline.empty() &&
             !invertedOutline;
    }
  } drawings_;
  QImage picture_;  // the painted picture, repainted where it was invalidated
  QImage frame_;    // picture plus drawings
  QRegion staleRegion_;
};

}  // namespace vorn
