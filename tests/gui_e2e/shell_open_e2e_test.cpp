// Opening a series file from the desktop shell while vorn runs: the desktop entry's
// command "vorn --shell-open FILE" hands the file to the running program and ends; the
// running program opens it in a window of its own.

#include <gtest/gtest.h>

#include <QProcess>
#include <sys/stat.h>

#include "desktop/shell/child_frame.h"
#include "desktop/shell/main_frame.h"
#include "desktop/shell/shell_open.h"
#include "gui_e2e/e2e_support.h"
#include "support/test_support.h"

namespace vorn {
namespace {

TEST(ShellOpenEndToEnd, DoubleClickedSeriesOpensInTheRunningProgram) {
  e2e::XvfbServer server;
  if (!server.available()) GTEST_SKIP() << server.failure();
  test::TempDir dir;
  // A runtime folder of the test's own, so no other vorn of this user takes the request.
  const std::string runtime = dir.file("runtime");
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(test::runCli({"make-sample", dir.file("sample.img"), "--matrix", "64", "--slices", "1"}).exitCode, 0);
  e2e::startApplication(server, dir.file("settings"));
  std::unique_ptr<CVelmorApp> app = e2e::startVorn();
  ASSERT_TRUE(app);
  takeShellRequests(*app, {});
  CMainFrame* frame = app->mainFrame();
  EXPECT_EQ(frame->activeFrame(), nullptr);

  // As the file manager runs the desktop entry, from another folder with a relative name.
  QProcess shell;
  shell.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  shell.start(QStringLiteral(VORN_BIN_DIR "/vorn"), {QStringLiteral("--shell-open"), QStringLiteral("sample.img")});
  ASSERT_TRUE(e2e::waitFor([&] { return shell.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
  EXPECT_EQ(shell.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

  ASSERT_TRUE(e2e::waitFor([&] { return frame->activeFrame() != nullptr; }));
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("sample.img - vorn v1.0"));
  EXPECT_EQ(app->documents().documents().size(), 1u);
  e2e::screenshot(QStringLiteral("shell-open"));

  app->routeCommand(command_id::kAppExit);
  EXPECT_TRUE(e2e::waitFor([&] { return !frame->isVisible(); }));
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace vorn
