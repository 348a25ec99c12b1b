// The shell on a real X server: the splash until the first key, two series as tabs, then
// tiled and cascaded, the four looks and the application menu with its recent files.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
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

}  // namespace
}  // namespace vorn
