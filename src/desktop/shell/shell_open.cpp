/*
 * Carries desktop-shell open requests between two processes of the same user over a local socket.
 * A new process collects the absolute paths after the switch with shellOpenPaths and hands them
 * with forwardShellOpen to the name from shellOpenServerName. The running process holds a
 * ShellOpenServer. Its accept gathers each connection's bytes until the peer disconnects, splits
 * them into lines and passes the absolute ones to the open callback. takeShellRequests points that
 * callback at the document manager, starts listening and schedules the process's own paths for
 * when the event loop runs.
 */
#include "desktop/shell/shell_open.h"

#include "desktop/shell/workbench.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <unistd.h>

namespace vorn {

QStringList shellOpenPaths(const QStringList& arguments) {
  QStringList paths;
  // Only arguments after the first exact match of the switch count; e.g. "vorn --shell-open a.img
  // b.img --x c.img" yields the absolute forms of a.img and b.img.
  const qsizetype at = arguments.indexOf(QLatin1String(kShellOpenSwitch));
  if (at < 0) return paths;
  for (qsizetype i = at + 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a.startsWith(QLatin1Char('-'))) break;
    // Relative names are resolved against this process's working directory, because the receiving
    // process may have another one.
    paths << QFileInfo(a).absoluteFilePath();
  }
  return paths;
}

QString shellOpenServerName() {
  // The runtime folder belongs to the user alone; elsewhere the name carries the user id.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
    return QDir(runtime).filePath(QStringLiteral("vorn-shell-open"));
  return QStringLiteral("vorn-shell-open-%1").arg(getuid());
}

bool forwardShellOpen(const QStringList& paths, const QString& serverName) {
  QLocalSocket socket;
  socket.connectToServer(serverName, QIODevice::WriteOnly);
  // Returns false after at most 2 s when nothing answers on the name.
  if (!socket.waitForConnected(2000)) return false;
  // Every path ends with a newline, e.g. two paths give "a\nb\n"; the receiver skips empty lines.
  const QByteArray request = paths.join(QLatin1Char('\n')).toUtf8() + '\n';
  // A request the listener would abort as too long is not sent at all.
  if (request.size() > kMaxShellOpenRequest) return false;
  socket.write(request);
  if (!socket.waitForBytesWritten(5000)) return false;
  socket.disconnectFromServer();
  // Waits only if the close did not finish at once; the result is true whether or not this wait
  // ends in time.
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
  return true;
}

ShellOpenServer::ShellOpenServer(std::function<void(const QStringList&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open)), server_(new QLocalServer(this)) {
  // UserAccessOption limits connections to this user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &ShellOpenServer::accept);
}

ShellOpenServer::~ShellOpenServer() { server_->close(); }

bool ShellOpenServer::listen(const QString& serverName) {
  // A program that answers on the name keeps it. (Listening with access options would
  // replace its socket file.) A file nobody answers on was left behind and goes.
  QLocalSocket probe;
  probe.connectToServer(serverName);
  if (probe.waitForConnected(500)) return false;
  QLocalServer::removeServer(serverName);
  return server_->listen(serverName);
}

void ShellOpenServer::accept() {
  // Drains every pending connection; each gets its own buffer and handlers and is deleted once it
  // disconnects.
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto request = std::make_shared<QByteArray>();
    const QPointer<ShellOpenServer> self(this);
    auto take = [socket, request] {
      // Asks for at most one byte past the limit, so an over-long request is noticed without
      // buffering more; e.g. with 10 bytes held it reads up to kMaxShellOpenRequest - 9.
      request->append(socket->read(kMaxShellOpenRequest + 1 - request->size()));
      if (request->size() > kMaxShellOpenRequest) socket->abort();  // not a request of ours
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    connect(socket, &QLocalSocket::disconnected, this, [this, self, request, take] {
      // Picks up bytes still buffered when the peer closed before readyRead was handled.
      take();
      if (!self || request->size() > kMaxShellOpenRequest) return;
      QStringList paths;
      // Only absolute lines become paths; a request with none opens nothing.
      for (const QString& line : QString::fromUtf8(*request).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (QFileInfo(line).isAbsolute()) paths << line;
      if (!paths.isEmpty()) open_(paths);
    });
  }
}

ShellOpenServer* takeShellRequests(Workbench& app, const QStringList& paths) {
  // The server and its pending open live as long as the program object.
  QObject* parent = dynamic_cast<QObject*>(&app);
  const auto open = [&app](const QStringList& files) {
    for (const QString& file : files) app.documents().open(file.toStdString(), app.prompts());
    if (QWidget* frame = app.mainWindow()) {
      frame->raise();
      frame->activateWindow();
    }
  };
  auto* server = new ShellOpenServer(open, parent);
  server->listen();
  // The zero-delay timer runs the start-up paths once the event loop turns; with the parent as
  // context it is dropped if the program object is gone first.
  if (!paths.isEmpty()) QTimer::singleShot(0, parent, [open, paths] { open(paths); });
  return server;
}

}  // namespace vorn
