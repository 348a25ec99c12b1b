// The shell on a real X server: the splash until the first key, two series as tabs, then
// tiled and cascaded, the four looks and the application menu with its recent files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "desktop/shell/splash_wnd.h"
#include "gui_e2e/e2e_support.h"
#include "series/series_file.h"
#include "support/test_support.h"
#include "desktop/viewer/velmor_view.h"

namespace vorn {
namespace {

using namespace std::chrono_literals;

TEST(ShellEndToEnd, SplashTabsArrangingLooksAndApplicationMenu) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  ASSERT_EQ(test::runCli({"make-sample", dir.file("a.img"), "--matrix", "64", "--slices", "1"}).exitCode, 0);
  ASSERT_EQ(test::runCli({"make-sample", dir.file("b.img"), "--matrix", "64", "--slices", "1", "--seed", "2"})
                .exitCode,
            0);
  e2e::startApplication(server, dir.file("settings"));

  std::unique_ptr<CVelmorApp> app = e2e::startVorn(true);
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  ASSERT_NE(app->splash(), nullptr) << "the splash stays until a key or a click";
  EXPECT_TRUE(app->splash()->isVisible());
  e2e::screenshot(QStringLiteral("shell-splash"));
  QTest::keyClick(frame, Qt::Key_Space);
  EXPECT_EQ(app->splash(), nullptr);

  ASSERT_NE(app->documents().open(dir.file("a.img"), app->prompts()), nullptr);
  ASSERT_NE(app->documents().open(dir.file("b.img"), app->prompts()), nullptr);
  QMdiArea* area = frame->documentArea();
  EXPECT_EQ(area->viewMode(), QMdiArea::TabbedView);
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("b.img - vorn v1.0"));
  e2e::screenshot(QStringLiteral("shell-tabs"), frame);

  app->routeCommand(command_id::kWindowTile);
  e2e::settle(200ms);
  const QList<QMdiSubWindow*> windows = area->subWindowList();
  ASSERT_EQ(windows.size(), 2);
  EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
  EXPECT_FALSE(windows[0]->geometry().intersects(windows[1]->geometry())) << "tiles do not overlap";
  e2e::screenshot(QStringLiteral("shell-tile"), frame);
  app->routeCommand(command_id::kWindowCascade);
  e2e::settle(200ms);
  EXPECT_TRUE(windows[0]->geometry().intersects(windows[1]->geometry())) << "cascaded windows overlap";
  e2e::screenshot(QStringLiteral("shell-cascade"), frame);
  frame->tabbed();

  // The looks, each stored as it is chosen.
  const struct {
    int id;
    const char* name;
  } looks[] = {{32956, "blue"}, {32958, "silver"}, {32959, "aqua"}, {32957, "black"}};
  for (const auto& look : looks) {
    app->routeCommand(look.id);
    EXPECT_EQ(CVelmorApp::settings()->value("Workspace/ApplicationLook").toInt(), look.id);
    e2e::screenshot(QStringLiteral("shell-look-%1").arg(QLatin1String(look.name)), frame);
  }

  // The application button: the "File" panel and the recent files.
  auto* appButton = frame->findChild<QToolButton*>(QStringLiteral("applicationButton"));
  ASSERT_NE(appButton, nullptr);
  QTimer::singleShot(300, [&] {
    e2e::screenshot(QStringLiteral("shell-application-menu"));
    if (QMenu* menu = appButton->menu()) menu->close();
  });
  appButton->showMenu();
  EXPECT_EQ(app->documents().recentFiles().entries().front(), dir.file("b.img"));

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
}

// After the windows were cascaded (as every map run does) a series opened later takes
// the next place of the cascade, and maximising a window brings the tabs back. Choosing
// a recent file closes the application menu and leaves no button highlighted. The main
// window keeps the size it had at the last exit.
TEST(ShellEndToEnd, TabsComeBackAfterCascadingMenusCloseAndTheSizeIsRemembered) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  for (const char* name : {"a.img", "b.img", "c.img"})
    ASSERT_EQ(test::runCli({"make-sample", dir.file(name), "--matrix", "32", "--slices", "1"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));

  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  CMainFrame* frame = app->mainFrame();
  EXPECT_EQ(frame->size(), QSize(1037, 862)) << "the first start keeps the built-in size";
  ASSERT_NE(app->documents().open(dir.file("a.img"), app->prompts()), nullptr);
  ASSERT_NE(app->documents().open(dir.file("b.img"), app->prompts()), nullptr);
  QMdiArea* area = frame->documentArea();
  app->routeCommand(command_id::kWindowCascade);
  e2e::settle(200ms);
  ASSERT_NE(app->documents().open(dir.file("c.img"), app->prompts()), nullptr);
  e2e::settle(200ms);
  const QList<QMdiSubWindow*> windows = area->subWindowList();
  ASSERT_EQ(windows.size(), 3);
  EXPECT_EQ(area->viewMode(), QMdiArea::SubWindowView);
  EXPECT_FALSE(windows[2]->isMaximized()) << "a maximised window would hide the others and the way back";
  EXPECT_EQ(windows[2]->pos(), windows[1]->pos() + QPoint(26, 26));
  e2e::screenshot(QStringLiteral("shell-opened-after-cascade"), frame);
  windows[2]->showMaximized();
  ASSERT_TRUE(e2e::waitFor([&] { return area->viewMode() == QMdiArea::TabbedView; }));
  e2e::settle(200ms);
  auto* bar = area->findChild<QTabBar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->count(), 3);
  EXPECT_EQ(area->activeSubWindow(), windows[2]);
  e2e::screenshot(QStringLiteral("shell-tabs-back"), frame);

  // A recent file chosen in the application menu: the menu closes.
  auto* appButton = frame->findChild<QToolButton*>(QStringLiteral("applicationButton"));
  QMenu* menu = appButton->menu();
  QTimer::singleShot(300, [&] {
    auto* recent = menu->findChild<QWidget*>(QStringLiteral("recentFiles"));
    QList<QToolButton*> entries = recent->findChildren<QToolButton*>();
    ASSERT_FALSE(entries.isEmpty());
    QToolButton* last = nullptr;
    for (QToolButton* b : entries)
      if (b->text().endsWith(QLatin1String("a.img"))) last = b;
    ASSERT_NE(last, nullptr);
    QTest::mouseClick(last, Qt::LeftButton);
  });
  appButton->showMenu();
  EXPECT_TRUE(e2e::waitFor([&] { return !menu->isVisible(); })) << "the menu closes before the file opens";
  EXPECT_EQ(app->documents().active()->GetPathName(), dir.file("a.img"));
  e2e::settle(200ms);
  EXPECT_FALSE(appButton->testAttribute(Qt::WA_UnderMouse));

  // The size at exit is the size of the next start.
  frame->resize(1180, 900);
  e2e::settle(200ms);
  const QSize size = frame->size();
  app->routeCommand(command_id::kAppExit);
  ASSERT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
  app.reset();
  app = e2e::startVorn();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->mainFrame()->size(), size);
  app->routeCommand(command_id::kAppExit);
}

}  // namespace
}  // namespace vorn
