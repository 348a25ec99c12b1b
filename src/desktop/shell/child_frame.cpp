/*
 * Wraps one document's view in an MDI sub-window and keeps the window title equal to the
 * document's caption through a change subscription. When the user closes the window, the close is
 * refused and handed to the document manager. If the document really closes, the manager calls
 * documentClosed, which drops the subscription, marks the frame closed, hides it and schedules its
 * deletion.
 */
#include "desktop/shell/child_frame.h"

#include <QCloseEvent>

#include "app/document_manager.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {

CChildFrame::CChildFrame(CVelmorDoc& doc, DocumentManager& documents, Prompts& prompts, QWidget* parent)
    : QMdiSubWindow(parent), documents_(documents), prompts_(prompts), view_(new CVelmorView(doc, prompts, this)) {
  setWidget(view_);
  // The frame is not deleted on close; its deletion comes only from documentClosed's deleteLater.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(caption(doc));
  setObjectName(QStringLiteral("childFrame"));
  listener_ = doc.subscribe([this](const DocumentChangeEvent& e) {
    // Only path or modified-flag changes alter the caption, so other events are ignored.
    if (!e.document || !e.has(document_change::kPath | document_change::kModified)) return;
    setWindowTitle(caption(*e.document));
    if (onCaptionChanged) onCaptionChanged();
  });
}

QString CChildFrame::caption(const CVelmorDoc& doc) {
  return QString::fromStdString(doc.GetTitle()) + (doc.IsModified() ? QStringLiteral("*") : QString());
}

CChildFrame::~CChildFrame() {
  // Unsubscribing stops the document from calling a lambda that holds a destroyed this.
  if (CVelmorDoc* doc = document()) doc->unsubscribe(listener_);
}

CVelmorDoc* CChildFrame::document() const { return view_ ? view_->document() : nullptr; }

void CChildFrame::documentClosed() {
  if (CVelmorDoc* doc = document()) doc->unsubscribe(listener_);
  view_->detach();
  // After this, any later close event is accepted without asking the manager again.
  closed_ = true;
  hide();
  deleteLater();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // The tab's close button and the window menu close the document, with its question;
  // the manager then closes this frame through documentClosed.
  if (closed_) {
    event->accept();
    return;
  }
  // Ignoring the event keeps the window open; if the manager does close the document, the frame
  // goes through documentClosed instead.
  event->ignore();
  if (CVelmorDoc* doc = document()) documents_.close(doc, prompts_);
}

}  // namespace vorn
