#pragma once
// Opening series files from the desktop shell. The desktop entry of the series file type
// starts "vorn --shell-open FILE...". As the shell registration of the platform does,
// the files go to the vorn of the same user that is already running, which opens each in
// a window of its own, and the new process ends; when none runs, the new process starts
// as usual and opens them once its main window is up. Files named on the command line
// without the switch are not opened.
//
// The running program listens on a local socket that only its user can reach (in the
// user's runtime folder where there is one). A request is the list of absolute paths,
// UTF-8, one per line; the listener reads at most kMaxShellOpenRequest bytes of it.

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

namespace vorn {

inline constexpr char kShellOpenSwitch[] = "--shell-open";
inline constexpr qint64 kMaxShellOpenRequest = 1 << 20;

// The files after --shell-open (up to the next option), absolute; empty without it.
QStringList shellOpenPaths(const QStringList& arguments);

// The socket of this user's running vorn.
QString shellOpenServerName();

// Hands `paths` to the program listening on `serverName`; true when it took them.
bool forwardShellOpen(const QStringList& paths, const QString& serverName = shellOpenServerName());

// The listening side: every request's paths go to `open`, in the order received.
class ShellOpenServer : public QObject {
 public:
  explicit ShellOpenServer(std::function<void(const QStringList&)> open, QObject* parent = nullptr);
  ~ShellOpenServer() override;
  // Starts listening; a socket left behind by a program that ended without closing it is
  // replaced. False when a running program answers on the name or it cannot be used.
  bool listen(const QString& serverName = shellOpenServerName());

 private:
  void accept();

  std::function<void(const QStringList&)> open_;
  QLocalServer* server_;
};

class Workbench;

// Makes the started program the one that takes the shell's requests (when no other vorn
// of the user takes them already), and opens `paths`, the files it was started with, once
// its event loop runs. Each request opens its files as documents and raises the main
// window.
ShellOpenServer* takeShellRequests(Workbench& app, const QStringList& paths);

}  // namespace vorn
