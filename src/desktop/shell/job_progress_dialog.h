#pragma once
// A long run behind a progress window: the work runs as a BackgroundJob while the window
// shows "done / total" and a "Stop" button. The window is application-modal, so no
// document can be edited or closed while the work goes on, but the event loop keeps
// running and every window keeps painting. The job's reports arrive from its monitor
// thread as blocking queued calls, handled here on the window thread.

#include <QDialog>
#include <functional>

#include "app/background_job.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vorn {

class JobProgressDialog : public QDialog {
  Q_OBJECT

 public:
  using ProgressHandler = std::function<void(int64_t done, int64_t total)>;

  JobProgressDialog(const QString& title, const QString& label, QWidget* parent = nullptr);
  ~JobProgressDialog() override;

  // Runs `work` and returns when it has ended. `onProgress` runs on the window thread
  // for every report. Stop (or closing the window) asks the work to stop at its next
  // check; the window then waits for it to end.
  JobCompletion run(BackgroundJob::Work work, ProgressHandler onProgress = {});

  // Whether the user asked to stop (even if the work ended before it noticed).
  bool stopPressed() const { return stopPressed_; }

  // Closing the window or Escape counts as Stop.
  void reject() override;

 private:
  void requestStop();
  void showProgress(int64_t done, int64_t total);

  BackgroundJob job_;
  QLabel* label_;
  QProgressBar* bar_;
  QPushButton* stopButton_;
  bool stopPressed_ = false;
  bool ended_ = false;
  JobCompletion completion_;
  ProgressHandler onProgress_;
};

}  // namespace vorn
