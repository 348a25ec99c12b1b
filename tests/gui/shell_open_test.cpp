// Opening series files from the desktop shell: the files of "--shell-open" reach the
// running program through its local socket, in order; a second program does not take
// the socket over, a socket left behind by an ended program is replaced, and a start
// without a running program is told so.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "desktop/shell/shell_open.h"
#include "gui/widget_application.h"
#include "support/test_support.h"

namespace vorn {
namespace {

bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

TEST(ShellOpen, PathsAreTheArgumentsAfterTheSwitchMadeAbsolute) {
  const QString here = QDir::currentPath();
  EXPECT_EQ(shellOpenPaths({"vorn", "--no-splash", "--shell-open", "a.img", "/data/b c.img", "--other", "d.img"}),
            (QStringList{here + "/a.img", "/data/b c.img"}));
  EXPECT_TRUE(shellOpenPaths({"vorn", "a.img"}).isEmpty());  // named on the command line only
  EXPECT_TRUE(shellOpenPaths({"vorn", "--shell-open"}).isEmpty());
}

TEST(ShellOpen, RequestsReachTheRunningProgramInOrder) {
  test::widgetApplication();
  test::TempDir dir;
  const QString name = QString::fromStdString(dir.file("shell.sock"));
  EXPECT_FALSE(forwardShellOpen({"/data/x.img"}, name));  // nobody listens

  std::vector<QStringList> received;
  ShellOpenServer running([&](const QStringList& paths) { received.push_back(paths); });
  ASSERT_TRUE(running.listen(name));
  ShellOpenServer second([](const QStringList&) { ADD_FAILURE() << "the second program got a request"; });
  EXPECT_FALSE(second.listen(name));

  ASSERT_TRUE(forwardShellOpen({QString::fromUtf8("/data/Ärger 1.img"), "/data/b.img"}, name));
  ASSERT_TRUE(forwardShellOpen({"/data/c.img"}, name));
  ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received[0], (QStringList{QString::fromUtf8("/data/Ärger 1.img"), "/data/b.img"}));
  EXPECT_EQ(received[1], QStringList{"/data/c.img"});
}

TEST(ShellOpen, SocketLeftBehindIsReplacedAndOnlyAbsolutePathsAreTaken) {
  test::widgetApplication();
  test::TempDir dir;
  const std::string path = dir.file("stale.sock");
  // A socket file whose program has ended: bound, never listened on, closed.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  std::vector<QStringList> received;
  ShellOpenServer server([&](const QStringList& paths) { received.push_back(paths); });
  ASSERT_TRUE(server.listen(QString::fromStdString(path)));
  ASSERT_TRUE(forwardShellOpen({"relative.img", "/data/ok.img", ""}, QString::fromStdString(path)));
  ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
  EXPECT_EQ(received[0], QStringList{"/data/ok.img"});
}

}  // namespace
}  // namespace vorn
