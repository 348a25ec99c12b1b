#pragma once
// CMainFrame: the main window. From top to bottom: the ribbon's stand-in (application
// button and quick-access bar, the category tab with the "Style" menu, the five panels),
// the tool bar, the tabbed document area with its tiled background, and the status bar
// with its two panes. Every button is a QAction made from a command-table row; pressing
// it routes the command, and the update pass asks the model whether it is enabled and
// whether it carries its check or radio mark.

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <vector>

#include "app/command_table.h"
#include "desktop/shell/workbench.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace vorn {

class CChildFrame;
class CVelmorDoc;

inline constexpr char kMainWindowTitle[] = "vorn v1.0";
// The status bar's tool tip: the mouse gesture that is on no button.
inline constexpr char kWindowLevelHint[] =
    "Window/level: drag with the middle mouse button in a series window "
    "(right/left widens/narrows the window, up/down raises/lowers its centre).";

class CMainFrame : public QMainWindow, public CommandTarget {
  Q_OBJECT

 public:
  explicit CMainFrame(Workbench& app);
  ~CMainFrame() override;

  QMdiArea* documentArea() const { return mdiArea_; }
  QToolBar* toolBar() const { return toolBar_; }
  QWidget* ribbon() const { return ribbon_; }
  CChildFrame* frameOf(const CVelmorDoc* doc) const;
  CChildFrame* activeFrame() const;

  // Status bar: pane 0 prompts, "Ready" and the pointer readout; pane 1 the counts line.
  void setPromptText(const QString& text);
  void setCountsText(const QString& text);
  QString promptText() const;
  QString countsText() const;

  // Every action made for a command id (ribbon, menus, quick-access bar, tool bar).
  QList<QAction*> actionsFor(int id) const { return actions_.value(id); }
  // Enabled state and marks of every action, from the model.
  void updateCommandStates();

  // The application look (32956 ... 32959) and the bars as the shell state says.
  void applyLook(int look);
  void applyShellState();

  // Arranging the series windows.
  void cascade();
  void tile();
  void tabbed();
  void activateNextFrame(bool forward);

  // The document manager's news.
  void documentOpened(CVelmorDoc& doc);
  void documentClosing(CVelmorDoc& doc);
  void activeDocumentChanged(CVelmorDoc* doc);
  void recentFilesChanged();
  void updateTitle();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QAction* makeAction(int id, std::string_view label, bool withIcon = true);
  QToolButton* makeButton(QWidget* parent, int id, std::string_view label, bool large);
  void buildRibbon();
  QWidget* buildPanel(const struct RibbonPanel& panel, QWidget* parent);
  // Panels that do not fit the window's width collapse into one button each (from the
  // right), whose menu shows the whole panel.
  void fitRibbon();
  void buildApplicationMenu(QToolButton* button);
  void buildToolBar();
  void buildStatusBar();
  void buildDocumentArea();
  void placeDocumentMenuButton();
  void subWindowActivated(QMdiSubWindow* window);
  // Makes a button inside a popup close the popup before its command runs.
  void closeMenuFirst(QToolButton* button, QMenu* menu);
  // Takes the pointer highlight off buttons the pointer is no longer over.
  void clearStaleHover();
  void showHiddenCloseButtons();

  Workbench& app_;
  QWidget* ribbon_ = nullptr;
  QToolBar* toolBar_ = nullptr;
  QMdiArea* mdiArea_ = nullptr;
  QLabel* pane0_ = nullptr;
  QLabel* pane1_ = nullptr;
  QToolButton* documentMenuButton_ = nullptr;
  QVBoxLayout* recentList_ = nullptr;
  QMenu* applicationMenu_ = nullptr;
  QMap<int, QList<QAction*>> actions_;
  struct PanelSlot {
    QWidget* full = nullptr;
    QToolButton* collapsed = nullptr;
  };
  std::vector<PanelSlot> panelSlots_;
  int appliedLook_ = 0;
  bool arranging_ = false;  // cascade, tile or tabs are changing the windows' states
};

}  // namespace vorn
