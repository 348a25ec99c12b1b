/*
 * Shows one series in a scrolling window by passing document changes, scrolling and mouse input to
 * the view's ViewState, then turning the ViewResponse or PointerFeedback it returns into
 * scroll-bar ranges and repaints. The painted series is kept in picture_ and repainted only inside
 * staleRegion_. The pointer drawings in drawings_ are laid over a copy of that picture at paint
 * time, and every whole or first-tile repaint drops them. The constructor subscribes to the
 * document and detach or the destructor unsubscribes; once doc_ is null, input handlers return
 * early and the picture stays black.
 */
#include "desktop/viewer/velmor_view.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

#include "app/prompts.h"
#include "app/view_commands.h"
#include "paint/view_painter.h"

namespace vorn {

namespace {
// A QPointer, so refreshTarget() reads null once the view it names has been destroyed; the
// destructor also clears it explicitly.
QPointer<CVelmorView> currentRefreshTarget;
}  // namespace

CVelmorView* CVelmorView::refreshTarget() { return currentRefreshTarget.data(); }
void CVelmorView::setRefreshTarget(CVelmorView* view) { currentRefreshTarget = view; }

CVelmorView::CVelmorView(CVelmorDoc& doc, Prompts& prompts, QWidget* parent)
    : QAbstractScrollArea(parent), doc_(&doc), prompts_(prompts) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  // paintEvent always covers the exposed rectangle with the picture, so Qt need not erase the
  // viewport first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Every vertical scroll by the user takes the region outline out of the picture.
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) { state_.verticalScrolled(); });
  // The subscription id is kept so that detach can unsubscribe the same listener.
  listener_ = doc.subscribe([this](const DocumentChangeEvent& e) { documentChanged(e); });
}

CVelmorView::~CVelmorView() {
  // Unsubscribing before the members go means the document cannot call documentChanged on a
  // half-destroyed view.
  detach();
  if (currentRefreshTarget == this) currentRefreshTarget = nullptr;
}

void CVelmorView::detach() {
  // Calling detach twice is harmless: the second call finds doc_ null and skips the unsubscribe.
  if (doc_) doc_->unsubscribe(listener_);
  doc_ = nullptr;
}

void CVelmorView::OnInitialUpdate() {
  if (!doc_) return;
  // The response's messages are shown before its repaint, and the whole window is repainted
  // regardless of what the response asked for.
  const ViewResponse r = state_.initialUpdate(doc_->series);
  showViewResponse(r, prompts_);
  showResponse(r);
  repaintAs(Repaint::whole);
  setRefreshTarget(this);
}

void CVelmorView::documentChanged(const DocumentChangeEvent& e) {
  // Changes this view posted itself (the window drag posts with &state_ as source) are skipped. A
  // header change wins over a pixel change: it refreshes fully and may show messages, while pixels
  // alone only redraw.
  if (!doc_ || e.source == &state_) return;
  if (e.has(document_change::kHeader)) {
    const ViewResponse r = state_.refreshScreen(doc_->series);
    showViewResponse(r, prompts_);
    showResponse(r);
  } else if (e.has(document_change::kPixels)) {
    showResponse(state_.redraw(doc_->series));
  }
}

void CVelmorView::showResponse(const ViewResponse& response) {
  if (response.extentChanged) updateScrollBars();
  repaintAs(response.repaint);
}

void CVelmorView::invertOutline() {
  drawings_.invertedOutline = !drawings_.invertedOutline;
  viewport()->update();
}

void CVelmorView::updateScrollBars() {
  const QSize page = viewport()->size();
  // Range is extent minus page, floored at 0: an extent 1024 wide in an 800-wide viewport gives
  // 0..224; in a 1200-wide viewport it gives 0..0 and nothing scrolls horizontally.
  horizontalScrollBar()->setRange(0, std::max(0, state_.extentWidth - page.width()));
  verticalScrollBar()->setRange(0, std::max(0, state_.extentHeight - page.height()));
  horizontalScrollBar()->setPageStep(std::max(1, state_.pageStepX()));
  verticalScrollBar()->setPageStep(std::max(1, state_.pageStepY()));
  // Steps are at least 1; a single step of 0 would make the wheel handler move by 0 lines.
  horizontalScrollBar()->setSingleStep(std::max(1, state_.lineStepX()));
  verticalScrollBar()->setSingleStep(std::max(1, state_.lineStepY()));
  // Read after setRange, which may have clamped the bar's value, so the state scrolls to where the
  // bars really are.
  state_.scrollX = horizontalScrollBar()->value();
  state_.scrollY = verticalScrollBar()->value();
}

void CVelmorView::repaintAs(Repaint repaint) {
  switch (repaint) {
    case Repaint::none: return;
    // Both cases are handled alike because renderPicture fills every stale area with black before
    // painting.
    case Repaint::whole:
    case Repaint::wholeErase:
      clearWindowDrawings();
      staleRegion_ = QRegion(viewport()->rect());
      viewport()->update();
      return;
    case Repaint::firstTile: {
      // Only the first tile is painted again; the other tiles keep what they show.
      const int side = state_.firstTileSide();
      // The tile sits at the window's origin, not at the scrolled extent origin.
      const QRect tile(0, 0, side, side);
      clearWindowDrawings();
      staleRegion_ += tile;
      viewport()->update(tile);
      return;
    }
  }
}

void CVelmorView::clearWindowDrawings() { drawings_ = WindowDrawings{}; }

void CVelmorView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  // Every pixel of the picture is marked stale, since its contents depend on the viewport size.
  staleRegion_ = QRegion(viewport()->rect());
}

// The pixel offsets are ignored: the whole picture is repainted from the bars' new values rather
// than shifted.
void CVelmorView::scrollContentsBy(int, int) {
  state_.scrollX = horizontalScrollBar()->value();
  state_.scrollY = verticalScrollBar()->value();
  clearWindowDrawings();
  staleRegion_ = QRegion(viewport()->rect());
  viewport()->update();
}

void CVelmorView::wheelEvent(QWheelEvent* event) {
  // Every wheel event counts as a vertical scroll, even the modified ones passed on to the parent
  // below.
  state_.verticalScrolled();
  if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
    event->ignore();
    return;
  }
  // Three lines per notch, as scrolling views do.
  const int notches = event->angleDelta().y() / 120;
  if (notches != 0)
    verticalScrollBar()->setValue(verticalScrollBar()->value() - notches * 3 * verticalScrollBar()->singleStep());
  event->accept();
}

void CVelmorView::renderPicture() {
  const QSize size = viewport()->size();
  if (picture_.size() != size) {
    picture_ = QImage(size, QImage::Format_RGB32);
    // A new picture has undefined contents, so all of it becomes stale.
    staleRegion_ = QRegion(picture_.rect());
  }
  if (staleRegion_.isEmpty()) return;
  QPainter p(&picture_);
  p.setClipRegion(staleRegion_);
  p.fillRect(staleRegion_.boundingRect(), Qt::black);
  // Painting is clipped to the stale region, while the scene receives its bounding rectangle as
  // the area to cover.
  if (doc_) paintView(p, sceneFor(state_, doc_->series), staleRegion_.boundingRect());
  staleRegion_ = QRegion();
}

void CVelmorView::drawWindowDrawings(QPainter& p) {
  // Later drawings are painted over earlier ones: segments, rubber band, outline, text, marks,
  // then the marked polyline.
  for (const WindowSegment& s : drawings_.freehand) paintFreehandSegment(p, s.from, s.to);
  if (drawings_.rubberBand) paintInvertedEllipse(p, drawings_.rubberBand->first, drawings_.rubberBand->second);
  if (drawings_.invertedOutline) {
    if (state_.irregularRoiMode) {
      // The outline count is clamped into 0..roiVertices.size(): a count of 7 with 5 vertices
      // draws 5 points, and a count of -1 draws none.
      const std::size_t n = std::min<std::size_t>(std::size_t(std::max(state_.roiOutlineCount, 0)),
                                                  state_.roiVertices.size());
      paintInvertedPolygon(p, std::vector<WindowPoint>(state_.roiVertices.begin(),
                                                       state_.roiVertices.begin() + std::ptrdiff_t(n)));
    } else {
      paintInvertedEllipse(p, state_.ellipseCorner0, state_.ellipseCorner1);
    }
  }
  if (!drawings_.text.empty()) paintRoiText(p, drawings_.text);
  for (const WindowPoint& m : drawings_.marks) paintPointMark(p, m);
  if (!drawings_.markedPolyline.empty()) paintMarkedPolyline(p, drawings_.markedPolyline);
}

QImage CVelmorView::paintedPicture() {
  renderPicture();
  // The drawings go onto a copy so picture_ keeps only the series and can be reused for later
  // paints.
  QImage frame = picture_.copy();
  QPainter p(&frame);
  drawWindowDrawings(p);
  return frame;
}

void CVelmorView::paintEvent(QPaintEvent* event) {
  renderPicture();
  const QRect exposed = event->rect();
  QPainter out(viewport());
  if (drawings_.empty()) {
    // With no drawings the picture is copied straight to the window.
    out.drawImage(exposed.topLeft(), picture_, exposed);
    return;
  }
  // The window's own drawings go over a copy of the picture (some of them invert it).
  frame_ = picture_.copy();
  QPainter p(&frame_);
  drawWindowDrawings(p);
  p.end();
  out.drawImage(exposed.topLeft(), frame_, exposed);
}

void CVelmorView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void CVelmorView::mouseMoveEvent(QMouseEvent* event) {
  if (!doc_) return;
  if (windowDrag_) {
    // The offset is taken from the drag's start, not from the last move, so the state always gets
    // the total displacement from the window the drag started with.
    const QPoint d = event->position().toPoint() - windowDrag_->start;
    showResponse(state_.dragWindow(doc_->series, windowDrag_->lower, windowDrag_->upper, d.x(), d.y()));
    // The readout shows the window after the drag step has updated it.
    if (onReadout)
      onReadout(QStringLiteral("window: %1 ... %2").arg(state_.windowLower).arg(state_.windowUpper));
    return;
  }
  const PointerFeedback f = state_.pointerMove(doc_->series, windowPoint(event->position().toPoint()));
  if (f.readout && onReadout) onReadout(QString::fromStdString(*f.readout));
  if (f.liveSpectrum && onLiveSpectrum) onLiveSpectrum(*f.liveSpectrum);
  bool drawn = false;
  if (f.freehandSegment) {
    drawings_.freehand.push_back(*f.freehandSegment);
    drawn = true;
  }
  if (f.rubberBandNew) {
    // A new rubber band replaces the previous one; only one is drawn at a time.
    drawings_.rubberBand = f.rubberBandNew;
    drawn = true;
  }
  // Moves that draw nothing trigger no repaint.
  if (drawn) viewport()->update();
}

void CVelmorView::mousePressEvent(QMouseEvent* event) {
  if (!doc_) return;
  // Focus is taken on any press so that keys then go to this view.
  setFocus();
  const WindowPoint p = windowPoint(event->position().toPoint());
  if (event->button() == Qt::LeftButton) {
    // Without a roiWanted callback, 0 is passed.
    const PointerFeedback f = leftButtonDownCommand(state_, p, roiWanted ? roiWanted() : 0, prompts_);
    repaintAs(f.repaint);
  } else if (event->button() == Qt::MiddleButton) {
    // The start point and the window at the start are kept for mouseMoveEvent.
    windowDrag_ = WindowDrag{event->position().toPoint(), state_.windowLower, state_.windowUpper};
  } else if (event->button() == Qt::RightButton) {
    const PointerFeedback f = state_.rightButtonDown(p);
    repaintAs(f.repaint);
    if (f.pointMark) {
      drawings_.marks.push_back(*f.pointMark);
      viewport()->update();
    }
  }
}

void CVelmorView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && windowDrag_) {
    // Ending the drag comes before the doc_ check, so a drag still ends when the document has
    // gone.
    windowDrag_.reset();
    // The window is display state that travels with the file; it does not count as an
    // edit of the series. Other windows of the document learn it here.
    if (doc_) doc_->changed(document_change::kDisplay, &state_);
    return;
  }
  if (!doc_ || event->button() != Qt::LeftButton) return;
  const RegionResult r = leftButtonUpCommand(state_, *doc_, windowPoint(event->position().toPoint()));
  if (!r.formed) return;
  // Drawings are added before repaintAs, which removes them again whenever it repaints.
  if (r.closingSegment) drawings_.freehand.push_back(*r.closingSegment);
  // The new statistics text replaces any earlier text.
  drawings_.text = r.textLines;
  if (r.cestSignal && onCestSignal) onCestSignal(*r.cestSignal);
  // Erased pixels repaint the window, which takes the drawings made on it away.
  repaintAs(r.repaint);
  // Needed when r.repaint is none, so that the new segment and text appear at all.
  viewport()->update();
}

void CVelmorView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!doc_) return;
  if (event->button() == Qt::RightButton) {
    const PointerFeedback f = state_.rightButtonDoubleClick();
    // An empty result leaves any earlier polyline in place.
    if (!f.markedPolyline.empty()) {
      drawings_.markedPolyline = f.markedPolyline;
      viewport()->update();
    }
  }
}

}  // namespace vorn
