/*
 * Builds and runs the main window: a ribbon (application button and quick-access row, the category
 * tab with the look menu, and panels that collapse to popup buttons when the window narrows), a
 * tool bar, a two-pane status bar and a tabbed MDI document area. Every command control is a
 * QAction made by makeAction, listed in actions_ under its id and routed to the application when
 * triggered. A 250 ms timer reapplies each id's enabled and checked state from the command
 * registry. The application reports documents through documentOpened, documentClosing and
 * activeDocumentChanged, and the frame reports sub-window activation back as the active document.
 */
#include "desktop/shell/main_frame.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QScopedValueRollback>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "desktop/shell/app_look.h"
#include "desktop/shell/child_frame.h"
#include "desktop/shell/command_icon.h"
#include "app/ribbon_layout.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {

namespace {

// Passes the size explicitly, so the view need not be null-terminated.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A popup grabs the pointer, so the button that opened it, and the buttons inside it,
// never see the pointer leave and would keep their hover highlight after it closes.
void clearHoverWhenClosed(QToolButton* owner, QMenu* menu) {
  // aboutToHide fires before the popup goes. Clearing WA_UnderMouse and repainting drops the stale
  // highlight on the owner and on every tool button inside the menu.
  QObject::connect(menu, &QMenu::aboutToHide, menu, [owner, menu] {
    QList<QWidget*> buttons;
    if (owner) buttons << owner;
    for (QToolButton* b : menu->findChildren<QToolButton*>()) buttons << b;
    for (QWidget* b : buttons) {
      b->setAttribute(Qt::WA_UnderMouse, false);
      b->update();
    }
  });
}

constexpr int kRibbonRows = 3;  // buttons per column of a panel
constexpr int kCascadeStep = 26;  // one title bar between cascaded windows

}  // namespace

CMainFrame::CMainFrame(Workbench& app) : app_(app) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowIcon(programIcon());
  setAcceptDrops(true);
  setDocumentMode(true);
  // The document area must exist first: applyLook below sets mdiArea_'s background.
  // recentFilesChanged needs recentList_, which buildRibbon creates.
  buildDocumentArea();
  buildRibbon();
  buildToolBar();
  buildStatusBar();
  // The look stored in the settings (read when the window is built).
  applyLook(app_.shell().applicationLook);
  // Created at (50, 50), 1037 x 862.
  move(50, 50);
  resize(1037, 862);
  updateTitle();
  recentFilesChanged();
  // Update handlers run while the program is idle, as the framework's do.
  auto* idle = new QTimer(this);
  // Every 250 ms the enabled and checked states are recomputed, and hover highlights left over
  // from modal windows are cleared.
  idle->setInterval(250);
  connect(idle, &QTimer::timeout, this, [this] {
    updateCommandStates();
    clearStaleHover();
  });
  idle->start();
  // Runs once now, so the first paint already shows the current states.
  updateCommandStates();
}

CMainFrame::~CMainFrame() = default;

// Creates a new action on every call, even for an id already made. actions_ keeps a list per id,
// so the idle update reaches every copy: ribbon, collapsed-panel popup, quick access and tool bar.
// An empty label falls back to the command row's trimmed button label, and an empty tooltip falls
// back to the label without ampersands.
QAction* CMainFrame::makeAction(int id, std::string_view label, bool withIcon) {
  const CommandRow* row = findCommand(id);
  auto* action = new QAction(this);
  action->setObjectName(QString::number(id));
  action->setData(id);
  QString shown = text(label);
  if (shown.isEmpty() && row) shown = QString::fromStdString(buttonLabel(*row)).trimmed();
  // "&Exit": the ampersand marks the key tip, as in the resources.
  action->setText(shown);
  // The icon text drops the ampersand, so "&Exit" reads "Exit" under an icon.
  action->setIconText(QString(shown).remove(QLatin1Char('&')));
  if (withIcon) action->setIcon(commandIcon(id));
  if (row) {
    const QString tip = text(row->tooltip).isEmpty() ? QString(shown).remove(QLatin1Char('&')) : text(row->tooltip);
    action->setToolTip(tip);
    action->setStatusTip(text(row->prompt));
    // Only a command whose row carries a mark is checkable; updateCommandStates sets checked state
    // only on checkable actions.
    action->setCheckable(row->mark != CommandMark::none);
  }
  connect(action, &QAction::triggered, this, [this, id] {
    // The id is captured by value, and each trigger goes to the application's router.
    // closeMenuFirst may later replace this connection.
    app_.routeCommand(id);
  });
  actions_[id].append(action);
  return action;
}

// The style comes from the label. No label gives an icon-only button at 20 px. A large button gets
// 32 px with the text under the icon. Otherwise the button gets 16 px with the text beside the
// icon.
QToolButton* CMainFrame::makeButton(QWidget* parent, int id, std::string_view label, bool large) {
  auto* button = new QToolButton(parent);
  button->setDefaultAction(makeAction(id, label));
  button->setAutoRaise(true);
  if (label.empty()) {
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(20, 20));
  } else if (large) {
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
  } else {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
  }
  // Some callers override this name, such as the quick-access buttons and the application menu's
  // exit button.
  button->setObjectName(QStringLiteral("button%1").arg(id));
  return button;
}

// ---------------------------------------------------------------------------
// Ribbon

void CMainFrame::buildRibbon() {
  // The ribbon becomes the window's menu widget at the end of this function, which places it above
  // the tool bar area.
  ribbon_ = new QWidget(this);
  ribbon_->setObjectName(QStringLiteral("ribbon"));
  ribbon_->setAttribute(Qt::WA_StyledBackground);
  auto* column = new QVBoxLayout(ribbon_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Application button and quick-access bar.
  auto* quick = new QWidget(ribbon_);
  quick->setObjectName(QStringLiteral("ribbonQuickAccess"));
  quick->setAttribute(Qt::WA_StyledBackground);
  auto* quickRow = new QHBoxLayout(quick);
  quickRow->setContentsMargins(4, 2, 4, 0);
  quickRow->setSpacing(2);
  auto* appButton = new QToolButton(quick);
  appButton->setObjectName(QStringLiteral("applicationButton"));
  appButton->setIcon(programIcon());
  appButton->setIconSize(QSize(26, 26));
  appButton->setToolTip(QStringLiteral("vorn"));
  appButton->setPopupMode(QToolButton::InstantPopup);
  buildApplicationMenu(appButton);
  quickRow->addWidget(appButton);
  auto* divider = new QFrame(quick);
  divider->setFrameShape(QFrame::VLine);
  divider->setObjectName(QStringLiteral("ribbonSeparator"));
  quickRow->addWidget(divider);
  // Quick-access buttons get no label, so makeButton makes them icon-only at 20 px; they are then
  // shrunk to 16 px.
  for (int id : quickAccessButtons()) {
    QToolButton* b = makeButton(quick, id, {}, false);
    b->setObjectName(QStringLiteral("quickAccess%1").arg(id));
    b->setIconSize(QSize(16, 16));
    quickRow->addWidget(b);
  }
  quickRow->addStretch(1);
  column->addWidget(quick);

  // The category tab, with the "Style" menu at the right of the row.
  auto* tabs = new QWidget(ribbon_);
  tabs->setObjectName(QStringLiteral("ribbonTabRow"));
  tabs->setAttribute(Qt::WA_StyledBackground);
  auto* tabRow = new QHBoxLayout(tabs);
  tabRow->setContentsMargins(8, 2, 8, 0);
  auto* category = new QLabel(text(kRibbonCategory), tabs);
  category->setObjectName(QStringLiteral("ribbonCategory"));
  tabRow->addWidget(category, 0, Qt::AlignBottom);
  tabRow->addStretch(1);
  auto* style = new QToolButton(tabs);
  style->setObjectName(QStringLiteral("styleMenuButton"));
  style->setText(text(kStyleMenuLabel));
  style->setPopupMode(QToolButton::InstantPopup);
  auto* styleMenu = new QMenu(style);
  styleMenu->setObjectName(QStringLiteral("styleMenu"));
  auto* looks = new QActionGroup(styleMenu);
  // Checking one look unchecks the others in the menu. The checked state itself still comes from
  // the registry through updateCommandStates.
  looks->setExclusive(true);
  for (int id : styleMenuCommands()) {
    QAction* a = makeAction(id, {}, false);
    looks->addAction(a);
    styleMenu->addAction(a);
  }
  style->setMenu(styleMenu);
  clearHoverWhenClosed(style, styleMenu);
  tabRow->addWidget(style, 0, Qt::AlignBottom);
  column->addWidget(tabs);

  // The five panels.
  auto* panels = new QWidget(ribbon_);
  panels->setObjectName(QStringLiteral("ribbonPanels"));
  panels->setAttribute(Qt::WA_StyledBackground);
  auto* panelRow = new QHBoxLayout(panels);
  panelRow->setContentsMargins(4, 4, 4, 4);
  panelRow->setSpacing(4);
  for (const RibbonPanel& panel : ribbonPanels()) {
    // Each panel is built twice: once as the full frame in the row, and once as a copy inside the
    // collapsed button's popup. Both copies add their actions to actions_, so both follow the
    // registry's states.
    PanelSlot slot;
    slot.full = buildPanel(panel, panels);
    slot.collapsed = new QToolButton(panels);
    slot.collapsed->setObjectName(QStringLiteral("collapsedPanel"));
    slot.collapsed->setProperty("panelName", text(panel.name));
    slot.collapsed->setText(text(panel.name));
    // Uses front(), so each panel needs at least one item; the first item's icon stands for the
    // whole panel when collapsed.
    slot.collapsed->setIcon(commandIcon(panel.items.front().id));
    slot.collapsed->setIconSize(QSize(32, 32));
    slot.collapsed->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    slot.collapsed->setPopupMode(QToolButton::InstantPopup);
    slot.collapsed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* menu = new QMenu(slot.collapsed);
    auto* holder = new QWidgetAction(menu);
    QWidget* copy = buildPanel(panel, menu);
    holder->setDefaultWidget(copy);
    menu->addAction(holder);
    // Buttons in the popup copy close the popup before their command runs.
    for (QToolButton* b : copy->findChildren<QToolButton*>()) closeMenuFirst(b, menu);
    clearHoverWhenClosed(slot.collapsed, menu);
    slot.collapsed->setMenu(menu);
    // Stays hidden until fitRibbon finds that the panel does not fit.
    slot.collapsed->hide();
    panelRow->addWidget(slot.full);
    panelRow->addWidget(slot.collapsed);
    panelSlots_.push_back(slot);
  }
  panelRow->addStretch(1);
  column->addWidget(panels);

  setMenuWidget(ribbon_);
}

// Lays items out left to right in columns. Id 0 is a vertical separator that ends the current
// column. Items without a label form a grid three wide. A labelled item with separators or panel
// ends on both sides is large. Other labelled items stack kRibbonRows to a column. Example: four
// labelled items A, B, C, D with no separators give the columns [A B C] and [D].
QWidget* CMainFrame::buildPanel(const RibbonPanel& panel, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QStringLiteral("ribbonPanel"));
  frame->setProperty("panelName", text(panel.name));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(2, 2, 2, 0);
  column->setSpacing(1);
  auto* content = new QHBoxLayout;
  content->setSpacing(2);
  QVBoxLayout* current = nullptr;
  int inColumn = 0;
  const auto newColumn = [&] {
    current = new QVBoxLayout;
    current->setSpacing(0);
    current->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    content->addLayout(current);
    inColumn = 0;
  };
  bool imageGroup = false;
  QHBoxLayout* imageRow = nullptr;
  int inImageRow = 0;
  for (const RibbonItem& item : panel.items) {
    if (item.id == 0) {
      auto* line = new QFrame(frame);
      line->setObjectName(QStringLiteral("ribbonSeparator"));
      line->setFrameShape(QFrame::VLine);
      content->addWidget(line);
      // Clearing current forces the next small button into a new column, and clearing imageGroup
      // makes the next image button start a new group.
      current = nullptr;
      imageGroup = false;
      continue;
    }
    if (item.label.empty()) {
      // Image buttons sit side by side, up to three in a row, rows stacked.
      if (!imageGroup) {
        newColumn();
        imageGroup = true;
        imageRow = nullptr;
      }
      // After three buttons, a new row starts below in the same column, so seven image buttons in
      // a row of items give rows of 3, 3 and 1.
      if (!imageRow || inImageRow == 3) {
        imageRow = new QHBoxLayout;
        imageRow->setSpacing(1);
        imageRow->setAlignment(Qt::AlignLeft);
        current->addLayout(imageRow);
        inImageRow = 0;
      }
      imageRow->addWidget(makeButton(frame, item.id, {}, false));
      ++inImageRow;
      continue;
    }
    imageGroup = false;
    // A button alone between separators is a large one: its picture above its label.
    const auto at = std::size_t(&item - panel.items.data());
    const bool alone = (at == 0 || panel.items[at - 1].id == 0) &&
                       (at + 1 == panel.items.size() || panel.items[at + 1].id == 0);
    if (alone) {
      newColumn();
      QToolButton* b = makeButton(frame, item.id, item.label, true);
      QString label = text(item.label);
      // A label over 12 characters that contains a space is wrapped: the first space at or after
      // half its length minus two becomes a line break. For "Remove Background" (17 characters),
      // the search starts at index 6 and breaks at the space there.
      if (label.size() > 12 && label.contains(QLatin1Char(' ')))
        label.replace(label.indexOf(QLatin1Char(' '), label.size() / 2 - 2), 1, QLatin1Char('\n'));
      b->defaultAction()->setIconText(label);
      b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
      current->addWidget(b);
      // A large button fills its column, so the next item starts another column.
      current = nullptr;
      continue;
    }
    // A new column starts when none is open or the current one already holds kRibbonRows buttons.
    if (!current || inColumn == kRibbonRows) newColumn();
    QToolButton* b = makeButton(frame, item.id, item.label, false);
    b->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    current->addWidget(b);
    ++inColumn;
  }
  column->addLayout(content, 1);
  auto* caption = new QLabel(text(panel.name), frame);
  caption->setObjectName(QStringLiteral("ribbonPanelCaption"));
  caption->setAlignment(Qt::AlignCenter);
  column->addWidget(caption);
  return frame;
}

// The menu's only entry is a QWidgetAction holding a page. The command buttons sit on the left,
// the recent-file list (recentList_, filled by recentFilesChanged) on the right, and the exit
// button at the bottom right.
void CMainFrame::buildApplicationMenu(QToolButton* button) {
  applicationMenu_ = new QMenu(button);
  applicationMenu_->setObjectName(QStringLiteral("applicationMenu"));
  auto* page = new QWidget(applicationMenu_);
  page->setObjectName(QStringLiteral("applicationMenuPage"));
  auto* grid = new QVBoxLayout(page);
  auto* columns = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* caption = new QLabel(text(kApplicationMenuPanel), page);
  caption->setObjectName(QStringLiteral("applicationMenuPanel"));
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  left->addWidget(caption);
  for (const RibbonItem& item : applicationMenuButtons()) {
    QToolButton* b = makeButton(page, item.id, item.label, false);
    // These buttons are widened to 24 px icons and stretch to the column's width.
    b->setIconSize(QSize(24, 24));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    closeMenuFirst(b, applicationMenu_);
    left->addWidget(b);
  }
  left->addStretch(1);
  columns->addLayout(left);
  auto* line = new QFrame(page);
  line->setFrameShape(QFrame::VLine);
  columns->addWidget(line);
  auto* recent = new QWidget(page);
  recent->setObjectName(QStringLiteral("recentFiles"));
  recent->setFixedWidth(kRecentFilesWidth);
  auto* recentColumn = new QVBoxLayout(recent);
  recentColumn->setContentsMargins(4, 0, 0, 0);
  auto* recentCaption = new QLabel(text(kRecentFilesLabel), recent);
  recentCaption->setFont(bold);
  recentColumn->addWidget(recentCaption);
  recentList_ = new QVBoxLayout;
  recentList_->setSpacing(0);
  recentColumn->addLayout(recentList_);
  recentColumn->addStretch(1);
  columns->addWidget(recent, 1);
  grid->addLayout(columns);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  const RibbonItem exitItem = applicationMenuBottomButton();
  QToolButton* exit = makeButton(page, exitItem.id, exitItem.label, false);
  exit->setObjectName(QStringLiteral("applicationMenuExit"));
  closeMenuFirst(exit, applicationMenu_);
  bottom->addWidget(exit);
  grid->addLayout(bottom);
  auto* holder = new QWidgetAction(applicationMenu_);
  holder->setDefaultWidget(page);
  applicationMenu_->addAction(holder);
  button->setMenu(applicationMenu_);
  clearHoverWhenClosed(button, applicationMenu_);
}

// Replaces the routing that makeAction connected with one that closes the menu first.
// Disconnecting every triggered connection from the action to this removes the old lambda, so the
// command does not run twice.
void CMainFrame::closeMenuFirst(QToolButton* button, QMenu* menu) {
  // The popup goes before the command runs, so it is not left open behind the command's
  // windows (and the list a recent file is chosen from may be rebuilt meanwhile).
  QAction* action = button->defaultAction();
  // The id comes from the action's data, which makeAction stored.
  const int id = action->data().toInt();
  disconnect(action, &QAction::triggered, this, nullptr);
  connect(action, &QAction::triggered, this, [this, menu, id] {
    menu->close();
    app_.routeCommand(id);
  });
}

// Rebuilds the recent-file buttons from the document manager's list, using ids from kRecentFirst
// onward.
void CMainFrame::recentFilesChanged() {
  if (!recentList_) return;
  // Choosing a recent file rebuilds this list while that file's button is still handling
  // its click; the old buttons go once the event has ended.
  while (QLayoutItem* item = recentList_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The old ids leave actions_, so the idle update sets state only on the buttons made below.
  for (int id = command_id::kRecentFirst; id <= command_id::kRecentLast; ++id) actions_.remove(id);
  const auto& entries = app_.documents().recentFiles().entries();
  // At most 16 entries are shown, even if the list holds more.
  for (std::size_t i = 0; i < entries.size() && i < 16; ++i) {
    const int id = command_id::kRecentFirst + int(i);
    const QString path = QString::fromStdString(entries[i]);
    const QString label = QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(path).fileName());
    QToolButton* b = makeButton(recentList_->parentWidget(), id, label.toStdString(), false);
    b->defaultAction()->setText(label);
    // No picture is shown, even if an icon exists for that id.
    b->defaultAction()->setIcon(QIcon());
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setToolTip(path);
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    closeMenuFirst(b, applicationMenu_);
    recentList_->addWidget(b, 0, Qt::AlignLeft);
  }
}

// ---------------------------------------------------------------------------
// Tool bar, status bar, document area

void CMainFrame::buildToolBar() {
  toolBar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolBar_->setObjectName(QStringLiteral("toolbar"));
  toolBar_->setMovable(true);
  toolBar_->setFloatable(true);
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  toolBar_->setIconSize(QSize(20, 20));
  for (int id : toolbarButtons()) {
    if (id == 0) {
      toolBar_->addSeparator();
      continue;
    }
    QAction* a = makeAction(id, {});
    // A command without an icon shows its trimmed button label instead.
    if (a->icon().isNull()) a->setText(QString::fromStdString(buttonLabel(*findCommand(id))).trimmed());
    toolBar_->addAction(a);
    // Each tool button gets its own name, so it can be found separately from the ribbon copy of
    // the same command.
    if (QWidget* w = toolBar_->widgetForAction(a)) w->setObjectName(QStringLiteral("tool%1").arg(id));
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);
  // Closing a floating tool bar hides it; the shell state follows.
  connect(toolBar_, &QToolBar::visibilityChanged, this, [this](bool visible) {
    // The state is stored only while the main window is visible. Hiding the whole window also
    // hides the tool bar, and that must not be stored as the tool bar being hidden.
    if (isVisible()) app_.shell().toolbarVisible = visible;
  });
}

void CMainFrame::buildStatusBar() {
  pane0_ = new QLabel(QStringLiteral("Ready"), this);
  pane0_->setObjectName(QStringLiteral("statusPane0"));
  pane1_ = new QLabel(this);
  pane1_->setObjectName(QStringLiteral("statusPane1"));
  // The counts pane keeps a minimum width, so the prompt pane's stretch does not squeeze it.
  pane1_->setMinimumWidth(380);
  statusBar()->addWidget(pane0_, 1);
  statusBar()->addPermanentWidget(pane1_);
  statusBar()->setSizeGripEnabled(true);
  statusBar()->setToolTip(QString::fromLatin1(kWindowLevelHint));
}

void CMainFrame::setPromptText(const QString& t) { pane0_->setText(t); }
void CMainFrame::setCountsText(const QString& t) { pane1_->setText(t); }
QString CMainFrame::promptText() const { return pane0_->text(); }
QString CMainFrame::countsText() const { return pane1_->text(); }

void CMainFrame::buildDocumentArea() {
  mdiArea_ = new QMdiArea(this);
  mdiArea_->setObjectName(QStringLiteral("documentArea"));
  // Starts tabbed; cascade and tile switch to sub-window view, and tabbed switches back.
  mdiArea_->setViewMode(QMdiArea::TabbedView);
  mdiArea_->setDocumentMode(true);
  mdiArea_->setTabsClosable(true);
  mdiArea_->setTabsMovable(true);
  mdiArea_->setTabShape(QTabWidget::Rounded);
  setCentralWidget(mdiArea_);
  // Activation feeds back into the application's active document.
  connect(mdiArea_, &QMdiArea::subWindowActivated, this, &CMainFrame::subWindowActivated);

  // The document menu at the right edge of the tab row.
  documentMenuButton_ = new QToolButton(mdiArea_);
  documentMenuButton_->setObjectName(QStringLiteral("documentMenuButton"));
  documentMenuButton_->setArrowType(Qt::DownArrow);
  documentMenuButton_->setToolTip(QStringLiteral("Documents"));
  documentMenuButton_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(documentMenuButton_);
  // The menu is refilled each time it opens: every window is listed, with the current one checked.
  // When windows are arranged rather than tabbed, it also offers a way back to tabs.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    menu->clear();
    for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
      QAction* a = menu->addAction(w->windowTitle());
      a->setCheckable(true);
      a->setChecked(w == mdiArea_->currentSubWindow());
      connect(a, &QAction::triggered, this, [this, w] { mdiArea_->setActiveSubWindow(w); });
    }
    if (mdiArea_->viewMode() != QMdiArea::TabbedView) {
      menu->addSeparator();
      connect(menu->addAction(QStringLiteral("Tabbed documents")), &QAction::triggered, this, &CMainFrame::tabbed);
    }
  });
  documentMenuButton_->setMenu(menu);
  clearHoverWhenClosed(documentMenuButton_, menu);
}

// The button is a plain child of the area rather than a layout item, so it is placed by hand at
// the top right and raised above its siblings. It is hidden while no window is open.
void CMainFrame::placeDocumentMenuButton() {
  if (!documentMenuButton_) return;
  const QSize size(22, 22);
  documentMenuButton_->resize(size);
  documentMenuButton_->move(mdiArea_->width() - size.width() - 2, 1);
  documentMenuButton_->raise();
  documentMenuButton_->setVisible(!mdiArea_->subWindowList().isEmpty());
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  placeDocumentMenuButton();
  // Panels are refitted after each resize.
  fitRibbon();
}

// Starts with every panel full and collapses them one at a time in kOrder until the summed widths
// fit. Example: a width of 900 leaves 884 available. If the full widths plus 4 each sum to 950,
// panel 4 collapses first, then panel 3 if the total is still above 884.
void CMainFrame::fitRibbon() {
  if (panelSlots_.empty()) return;
  const int available = width() - 16;
  std::vector<bool> collapse(panelSlots_.size(), false);
  const auto needed = [&] {
    int total = 0;
    for (std::size_t i = 0; i < panelSlots_.size(); ++i)
      total += (collapse[i] ? panelSlots_[i].collapsed->sizeHint().width() : panelSlots_[i].full->sizeHint().width()) + 4;
    return total;
  };
  // The View panel is the last to go.
  static constexpr std::size_t kOrder[] = {4, 3, 2, 0, 1};
  for (std::size_t i : kOrder) {
    // The index check covers a ribbon with fewer panels than kOrder lists.
    if (i >= panelSlots_.size() || needed() <= available) break;
    collapse[i] = true;
  }
  for (std::size_t i = 0; i < panelSlots_.size(); ++i) {
    panelSlots_[i].full->setVisible(!collapse[i]);
    panelSlots_[i].collapsed->setVisible(collapse[i]);
  }
}

void CMainFrame::showHiddenCloseButtons() {
  // The close button sits on the active tab only.
  auto* bar = mdiArea_->findChild<QTabBar*>();
  if (!bar) return;
  // The tabs keep their natural width, and long titles are elided at the right.
  bar->setExpanding(false);
  bar->setElideMode(Qt::ElideRight);
  for (int i = 0; i < bar->count(); ++i)
    if (QWidget* close = bar->tabButton(i, QTabBar::RightSide)) close->setVisible(i == bar->currentIndex());
}

// Searches the sub-windows one by one and returns null when the document has no frame here.
CChildFrame* CMainFrame::frameOf(const CVelmorDoc* doc) const {
  for (QMdiSubWindow* w : mdiArea_->subWindowList())
    if (auto* f = qobject_cast<CChildFrame*>(w); f && f->document() == doc) return f;
  return nullptr;
}

CChildFrame* CMainFrame::activeFrame() const { return frameOf(app_.documents().active()); }

void CMainFrame::documentOpened(CVelmorDoc& doc) {
  auto* frame = new CChildFrame(doc, app_.documents(), app_.prompts());
  const bool tabs = mdiArea_->viewMode() == QMdiArea::TabbedView;
  // No icons on the tabs; arranged windows carry the program's mark in their title bars.
  frame->setWindowIcon(tabs ? QIcon() : programIcon());
  mdiArea_->addSubWindow(frame);
  CVelmorView* view = frame->view();
  view->onReadout = [this](const QString& t) { setPromptText(t); };
  frame->onCaptionChanged = [this, frame] {
    // The main title follows only the active document's caption.
    if (frame->document() && frame->document() == app_.documents().active()) updateTitle();
  };
  // Windows that were cascaded or tiled go back to tabs when one of them is maximised.
  connect(frame, &QMdiSubWindow::windowStateChanged, this,
          [this](Qt::WindowStates before, Qt::WindowStates now) {
            // arranging_ is true while cascade, tile or tabbed run, so their own show calls do not
            // trigger this. The switch back to tabs is deferred by a zero timer, so it does not
            // run inside the state change.
            if (mdiArea_->viewMode() == QMdiArea::SubWindowView && !arranging_ &&
                (now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized))
              QTimer::singleShot(0, this, &CMainFrame::tabbed);
          });
  if (tabs) {
    frame->showMaximized();
  } else {
    // Among cascaded or tiled windows a new one takes the next place of the cascade, so
    // it neither hides the others nor leaves the window without a way back to the tabs.
    const qsizetype i = mdiArea_->subWindowList().size() - 1;
    const int offset = int(i % 12) * kCascadeStep;
    frame->setGeometry(offset, offset, mdiArea_->width() * 2 / 3, mdiArea_->height() * 2 / 3);
    frame->showNormal();
  }
  mdiArea_->setActiveSubWindow(frame);
  // The view's first update comes after its frame is shown and active.
  view->OnInitialUpdate();
  view->setFocus();
  placeDocumentMenuButton();
  // A zero timer runs this after the current event has been handled.
  QTimer::singleShot(0, this, &CMainFrame::showHiddenCloseButtons);
}

void CMainFrame::documentClosing(CVelmorDoc& doc) {
  // The frame leaves the area first and then goes without asking again.
  if (CChildFrame* frame = frameOf(&doc)) {
    mdiArea_->removeSubWindow(frame);
    frame->documentClosed();
  }
  // A refresh target that belongs to this document is cleared, so it no longer points at the
  // closing view.
  if (CVelmorView::refreshTarget() && CVelmorView::refreshTarget()->document() == &doc)
    CVelmorView::setRefreshTarget(nullptr);
  placeDocumentMenuButton();
  QTimer::singleShot(0, this, &CMainFrame::showHiddenCloseButtons);
}

void CMainFrame::subWindowActivated(QMdiSubWindow* window) {
  // A window losing the focus to another program reports no active window; the
  // active document stays until another series window is activated.
  if (auto* frame = qobject_cast<CChildFrame*>(window)) app_.documents().setActive(frame->document());
  showHiddenCloseButtons();
}

void CMainFrame::activeDocumentChanged(CVelmorDoc* doc) {
  CChildFrame* frame = frameOf(doc);
  // The check skips a frame that is already active, which ends the round trip with
  // subWindowActivated here.
  if (frame && mdiArea_->activeSubWindow() != frame) mdiArea_->setActiveSubWindow(frame);
  // The counts line is the active series' (a window that has not had its first update
  // yet reports its counts then).
  if (frame && frame->view()->state().matrixSize > 0)
    setCountsText(QString::fromStdString(frame->view()->state().showSeriesCounts()));
  else if (!doc)
    setCountsText(QString());
  updateTitle();
  updateCommandStates();
}

void CMainFrame::updateTitle() {
  const CVelmorDoc* doc = app_.documents().active();
  const QString app = QString::fromLatin1(kMainWindowTitle);
  // Example: an active document titled "scan" with unsaved changes gives "scan* - " followed by
  // the program title.
  setWindowTitle(doc ? CChildFrame::caption(*doc) + QStringLiteral(" - ") + app : app);
}

void CMainFrame::cascade() {
  // The rollback restores arranging_ when the function returns.
  const QScopedValueRollback<bool> arranging(arranging_, true);
  mdiArea_->setViewMode(QMdiArea::SubWindowView);
  // Overlapping windows of two thirds of the area, each one title bar further down.
  const QList<QMdiSubWindow*> windows = mdiArea_->subWindowList();
  const QSize size(mdiArea_->width() * 2 / 3, mdiArea_->height() * 2 / 3);
  for (qsizetype i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* w = windows[i];
    w->setWindowIcon(programIcon());
    w->showNormal();
    // With i % 12, the cascade starts again at the corner after twelve windows, so offsets run
    // from 0 to 286.
    const int offset = int(i % 12) * kCascadeStep;
    w->setGeometry(offset, offset, size.width(), size.height());
    w->raise();
  }
  if (CChildFrame* active = activeFrame()) mdiArea_->setActiveSubWindow(active);
  placeDocumentMenuButton();
}

void CMainFrame::tile() {
  const QScopedValueRollback<bool> arranging(arranging_, true);
  mdiArea_->setViewMode(QMdiArea::SubWindowView);
  for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
    w->setWindowIcon(programIcon());
    w->showNormal();
  }
  // Tiling is done after every window is normal, so none stays maximised over the tiles.
  mdiArea_->tileSubWindows();
  placeDocumentMenuButton();
}

void CMainFrame::tabbed() {
  const QScopedValueRollback<bool> arranging(arranging_, true);
  // The active frame is taken before the mode change and activated again after it.
  CChildFrame* active = activeFrame();
  mdiArea_->setViewMode(QMdiArea::TabbedView);
  mdiArea_->setTabsClosable(true);
  mdiArea_->setTabsMovable(true);
  for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
    // Tabs carry no icon.
    w->setWindowIcon(QIcon());
    w->showMaximized();
  }
  if (active) mdiArea_->setActiveSubWindow(active);
  placeDocumentMenuButton();
  QTimer::singleShot(0, this, &CMainFrame::showHiddenCloseButtons);
}

void CMainFrame::activateNextFrame(bool forward) {
  if (forward) mdiArea_->activateNextSubWindow();
  else mdiArea_->activatePreviousSubWindow();
}

// ---------------------------------------------------------------------------
// Looks, update handlers, events

void CMainFrame::applyLook(int look) {
  ApplicationLook l;
  // An unknown id is ignored once any look has been applied. On the first call it falls back to
  // the default, which is a known id, so the window always starts with a look.
  if (!lookFor(look, l)) {
    // An unknown stored value leaves the style as it is.
    if (appliedLook_ != 0) return;
    lookFor(kDefaultApplicationLook, l);
  }
  // The id is recorded before styling, which marks a look as applied for later calls.
  appliedLook_ = l.id;
  setStyleSheet(lookStyleSheet(l));
  mdiArea_->setBackground(backgroundPattern(l));
  update();
  // Every child is repainted, so the new colours show at once.
  for (QWidget* w : findChildren<QWidget*>()) w->update();
}

void CMainFrame::applyShellState() {
  statusBar()->setVisible(app_.shell().statusBarVisible);
  toolBar_->setVisible(app_.shell().toolbarVisible);
  applyLook(app_.shell().applicationLook);
}

// For each id, every action made for it gets the same state.
void CMainFrame::updateCommandStates() {
  const CommandContext context = app_.commandContext();
  const CommandRegistry& registry = commandRegistry();
  for (auto it = actions_.begin(); it != actions_.end(); ++it) {
    const bool enabled = registry.isEnabled(it.key(), context);
    const bool checked = registry.isChecked(it.key(), context);
    for (QAction* a : it.value()) {
      a->setEnabled(enabled);
      if (a->isCheckable()) a->setChecked(checked);
    }
  }
}

void CMainFrame::clearStaleHover() {
  // A button whose command opened a modal window (a message, a file dialog) misses the
  // pointer leaving it while that window holds the input; its highlight would stay.
  const QPoint pointer = QCursor::pos();
  for (QToolButton* b : findChildren<QToolButton*>()) {
    if (!b->testAttribute(Qt::WA_UnderMouse)) continue;
    // The highlight stays if the pointer really is over the visible button.
    if (b->isVisible() && b->rect().contains(b->mapFromGlobal(pointer))) continue;
    b->setAttribute(Qt::WA_UnderMouse, false);
    b->update();
  }
}

bool CMainFrame::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) clearStaleHover();
  if (event->type() == QEvent::StatusTip) {
    // Pane 0 shows the prompt of the command under the pointer, "Ready" otherwise.
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    setPromptText(tip.isEmpty() ? QStringLiteral("Ready") : tip);
    // Returning true consumes the event, so QMainWindow does not also show the tip as the status
    // bar's temporary message.
    return true;
  }
  return QMainWindow::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Exit asks for every modified series; keeping one keeps the program running.
  if (!app_.documents().closeAll(app_.prompts())) {
    event->ignore();
    return;
  }
  // Recent files and window placement are written only after every document has closed.
  app_.writeRecentFiles();
  app_.writeWindowPlacement();
  event->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted here; URLs that are not local files are filtered out at the
  // drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  event->acceptProposedAction();
  // Opened after the drop has ended, so a message box of a failing file does not hold
  // the dragging program.
  QStringList paths;
  for (const QUrl& url : urls)
    if (url.isLocalFile()) paths << url.toLocalFile();
  // paths is captured by value, because the drop event's data is gone by the time the timer fires.
  QTimer::singleShot(0, this, [this, paths] {
    for (const QString& path : paths) app_.documents().open(path.toStdString(), app_.prompts());
  });
}

}  // namespace vorn
