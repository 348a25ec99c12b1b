// The progress window of long runs: reports arrive on the window thread, Stop reaches
// the work, and the run returns only when the work has ended.

#include "desktop/shell/job_progress_dialog.h"

#include <gtest/gtest.h>

#include "gui/widget_application.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

namespace vorn {
namespace {

// Each report is checked on arrival: onWindowThread starts true and is ANDed with every check, so
// a single report from another thread leaves it false for the rest of the run.
TEST(JobProgressDialog, ReportsOnTheWindowThreadAndEndsWithTheWork) {
  ASSERT_TRUE(test::widgetApplication());
  JobProgressDialog dialog("vorn", "Filtering images...");
  std::vector<int64_t> seen;
  bool onWindowThread = true;
  const JobCompletion end = dialog.run(
      [](JobContext& context) {
        context.setTotal(12);
        for (int i = 0; i < 12; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(15));
          context.advance();
        }
        return Status::success();
      },
      [&](int64_t done, int64_t total) {
        // The thread of the application object is the window thread here, so the comparison tells
        // whether the report was delivered through the event loop rather than called from the work
        // thread.
        onWindowThread = onWindowThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        EXPECT_EQ(total, 12);
        seen.push_back(done);
      });
  EXPECT_TRUE(end.status.ok);
  EXPECT_FALSE(end.stopped);
  EXPECT_FALSE(dialog.stopPressed());
  EXPECT_TRUE(onWindowThread);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 12);
  // Reports may skip counts, so only their order and the final value are checked: they never go
  // backward, and the last one, like the bar, shows the full total of 12.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(dialog.findChild<QProgressBar*>("progress")->value(), 12);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(JobProgressDialog, StopReachesTheWorkAndTheRunEndsStopped) {
  ASSERT_TRUE(test::widgetApplication());
  JobProgressDialog dialog("vorn", "Merging Nifti files...");
  std::atomic<int> items{0};
  // The timer is a child of the dialog and fires 100 ms later, while run() is waiting on its event
  // loop; clicking "stop" is what makes stopRequested() return true in the work.
  QTimer::singleShot(100, &dialog, [&] { dialog.findChild<QPushButton*>("stop")->click(); });
  const JobCompletion end = dialog.run([&](JobContext& context) {
    context.setTotal(1000000);
    // Counting alone could not end this loop within the test, since the total is 1000000; it ends
    // only through the stop request.
    while (!context.stopRequested()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      context.advance();
      ++items;
    }
    return Status::failure("stopped");
  });
  EXPECT_TRUE(end.stopped);
  EXPECT_TRUE(dialog.stopPressed());
  EXPECT_GT(items.load(), 0);
}

}  // namespace
}  // namespace vorn
