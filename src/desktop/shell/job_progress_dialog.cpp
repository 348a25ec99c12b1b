#include "desktop/shell/job_progress_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

namespace vorn {

JobProgressDialog::JobProgressDialog(const QString& title, const QString& label, QWidget* parent)
    : QDialog(parent), label_(new QLabel(label, this)), bar_(new QProgressBar(this)), stopButton_(new QPushButton("Stop", this)) {
  setObjectName("jobProgress");
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
  bar_->setObjectName("progress");
  bar_->setRange(0, 0);  // busy until the first report gives the total
  bar_->setFormat("%v / %m");
  bar_->setTextVisible(true);
  bar_->setMinimumWidth(320);
  stopButton_->setObjectName("stop");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(stopButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addLayout(buttons);
  connect(stopButton_, &QPushButton::clicked, this, &JobProgressDialog::requestStop);
}

JobProgressDialog::~JobProgressDialog() {
  // run() returns only after the completion, so the job has ended here; stop and join
  // in case run() was never reached.
  job_.requestStop();
  job_.wait();
}

void JobProgressDialog::requestStop() {
  if (stopPressed_ || ended_) return;
  stopPressed_ = true;
  job_.requestStop();
  stopButton_->setEnabled(false);
  label_->setText(label_->text() + "\nStopping...");
}

void JobProgressDialog::reject() { requestStop(); }

void JobProgressDialog::showProgress(int64_t done, int64_t total) {
  // QProgressBar holds ints; very long runs are shown in proportion.
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  const int64_t divisor = total > kMax ? total / kMax + 1 : 1;
  bar_->setRange(0, int(total / divisor));
  bar_->setValue(int(done / divisor));
  if (onProgress_) onProgress_(done, total);
}

JobCompletion JobProgressDialog::run(BackgroundJob::Work work, ProgressHandler onProgress) {
  onProgress_ = std::move(onProgress);
  ended_ = false;
  // The monitor thread waits until each report has been handled here; the window
  // outlives the job (see the destructor), so the calls always find it.
  const bool started = job_.start(
      std::move(work),
      [this](int64_t done, int64_t total) {
        QMetaObject::invokeMethod(this, [this, done, total] { showProgress(done, total); },
                                  Qt::BlockingQueuedConnection);
      },
      [this](const JobCompletion& end) {
        QMetaObject::invokeMethod(this, [this, end] {
          completion_ = end;
          ended_ = true;
          done(QDialog::Accepted);
        }, Qt::BlockingQueuedConnection);
      });
  if (!started) return JobCompletion{Status::failure("A run is still going."), false};
  if (!ended_) exec();
  job_.wait();
  return completion_;
}

}  // namespace vorn
