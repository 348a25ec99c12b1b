/*
 * Turns a posted call into a blocking send: the sender posts a closure that runs the message on
 * the receiver's thread, then waits on a condition variable in a State shared with that closure. A
 * per-send Delivery records whether the closure finished and whether the message ran; close()
 * marks State closed and wakes every waiter.
 */
#include "app/blocking_channel.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vorn {

struct BlockingChannel::State {
  std::mutex mutex;
  std::condition_variable handled;
  bool closed = false;
};

BlockingChannel::BlockingChannel(Post post) : state_(std::make_shared<State>()), post_(std::move(post)) {}

BlockingChannel::~BlockingChannel() { close(); }

bool BlockingChannel::send(std::function<void()> message) {
  struct Delivery {
    bool done = false;
    bool ran = false;
  };
  auto delivery = std::make_shared<Delivery>();
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closed) return false;
  }
  // The closure holds its own share of State, so a posted call that runs after the channel is
  // destroyed still finds the mutex and the closed flag.
  std::shared_ptr<State> state = state_;
  post_([state, delivery, message = std::move(message)] {
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->closed || delivery->done) {
        delivery->done = true;
        state->handled.notify_all();
        return;
      }
    }
    // Runs without the lock: the message may close the channel itself.
    message();
    std::lock_guard<std::mutex> lock(state->mutex);
    delivery->ran = true;
    delivery->done = true;
    state->handled.notify_all();
  });
  std::unique_lock<std::mutex> lock(state->mutex);
  state->handled.wait(lock, [&] { return delivery->done || state->closed; });
  return delivery->ran;
}

void BlockingChannel::close() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->closed = true;
  state_->handled.notify_all();
}

}  // namespace vorn
