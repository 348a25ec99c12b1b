#include "desktop/shell/child_frame.h"

#include <QCloseEvent>

#include "app/document_manager.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {

CChildFrame::CChildFrame(CVelmorDoc& doc, DocumentManager& documents, Prompts& prompts, QWidget* parent)
    : QMdiSubWindow(parent), documents_(documents), prompts_(prompts), view_(new CVelmorView(doc, prompts, this)) {
  setWidget(view_);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QString::fromStdString(doc.GetTitle()));
  setObjectName(QStringLiteral("childFrame"));
  listener_ = doc.subscribe([this](const DocumentChangeEvent& e) {
    if (e.has(document_change::kPath) && e.document)
      setWindowTitle(QString::fromStdString(e.document->GetTitle()));
  });
}

CChildFrame::~CChildFrame() {
  if (CVelmorDoc* doc = document()) doc->unsubscribe(listener_);
}

CVelmorDoc* CChildFrame::document() const { return view_ ? view_->document() : nullptr; }

void CChildFrame::documentClosed() {
  if (CVelmorDoc* doc = document()) doc->unsubscribe(listener_);
  view_->detach();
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
  event->ignore();
  if (CVelmorDoc* doc = document()) documents_.close(doc, prompts_);
}

}  // namespace vorn
