#pragma once
// CChildFrame: the frame of one series window, a tab of the main window's document
// area. It holds the document's view and asks the document manager before it closes.

#include <QMdiSubWindow>
#include <functional>

#include "app/command_table.h"

namespace vorn {

class CVelmorDoc;
class CVelmorView;
class DocumentManager;
class Prompts;

class CChildFrame : public QMdiSubWindow, public CommandTarget {
  Q_OBJECT

 public:
  CChildFrame(CVelmorDoc& doc, DocumentManager& documents, Prompts& prompts, QWidget* parent = nullptr);
  ~CChildFrame() override;

  CVelmorDoc* document() const;
  CVelmorView* view() const { return view_; }

  // The document has closed: the frame goes without asking again.
  void documentClosed();

  // The document's name as tab and title bars show it: its title, with "*" while it has
  // unsaved changes.
  static QString caption(const CVelmorDoc& doc);
  // Called after the caption changed (renamed, modified or saved).
  std::function<void()> onCaptionChanged;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  DocumentManager& documents_;
  Prompts& prompts_;
  CVelmorView* view_;
  int listener_ = 0;
  bool closed_ = false;
};

}  // namespace vorn
