// The command lane: one worker thread that runs the page's commands one at a
// time, in the order they arrived, away from the host's event loop.
//
// Why a single thread: the pages rely on the order of their calls (a
// start_scan before the list_children of its epoch, a cancel after the pause
// it undoes), and the event loop ran them in arrival order before they moved
// here. One FIFO worker keeps exactly that order while a slow listing or an
// export on a large tree no longer holds up window painting and input.
//
// Threading: post() and wait_idle() may be called from any thread, except
// wait_idle() from a task of the lane itself (it would wait for itself).
// Tasks run on the lane's thread, which starts with the first post and is
// joined by the destructor once the queue is empty. A task that throws is
// logged and dropped; the lane goes on with the next one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quarrow::commands {

class CommandLane {
 public:
  CommandLane() = default;
  ~CommandLane();
  CommandLane(const CommandLane&) = delete;
  CommandLane& operator=(const CommandLane&) = delete;

  void post(std::function<void()> task);

  // Returns once every task posted before the call has run and nothing is
  // queued or running.
  void wait_idle();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quarrow::commands
