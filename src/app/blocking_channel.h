#pragma once
// Messages that a worker thread sends to a window and waits for, like a sent window
// message: send() hands the message to the window's thread (through `post`, which runs a
// function there later: a queued call in the desktop program, a queue the test pumps in
// tests) and returns once the message has been handled there.
//
// Unlike a plain blocking call, the wait ends as well when the receiver closes the
// channel (its window goes away): messages not yet handled are then dropped, so a worker
// never waits for a window that no longer exists, and the window's thread may wait for
// the worker once it has closed the channel.

#include <functional>
#include <memory>

namespace vorn {

class BlockingChannel {
 public:
  using Post = std::function<void(std::function<void()>)>;

  explicit BlockingChannel(Post post);
  // Closes the channel.
  ~BlockingChannel();
  BlockingChannel(const BlockingChannel&) = delete;
  BlockingChannel& operator=(const BlockingChannel&) = delete;

  // From any thread but the receiver's: runs `message` on the receiver's thread and
  // waits until it has run, or until the channel is closed. False when it did not run.
  bool send(std::function<void()> message);

  // On the receiver's thread: drops every message not yet handled and releases their
  // senders; later sends return false at once.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
  Post post_;
};

}  // namespace vorn
