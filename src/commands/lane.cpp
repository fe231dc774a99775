/*
 * Tasks go into a queue under mu_ and one thread takes them out, running each with the lock
 * released so others can post meanwhile. The destructor sets stop_, and run leaves its loop only
 * once the queue is empty too.
 */
#include "commands/lane.h"

#include <exception>
#include <system_error>
#include <utility>

#include "base/logging.h"

namespace quarrow::commands {

CommandLane::~CommandLane() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // Nothing to join if no task was ever posted.
  if (thread_.joinable()) thread_.join();
}

void CommandLane::post(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(task));
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        base::logging::fatal("failed to spawn thread");
      }
    }
  }
  wake_.notify_one();
}

void CommandLane::wait_idle() {
  std::unique_lock lk(mu_);
  idle_.wait(lk, [&] { return queue_.empty() && !busy_; });
}

void CommandLane::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait(lk, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and everything queued has run
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Set before unlocking: the queue may be empty while the task still runs, and wait_idle must
    // not return then.
    busy_ = true;
    lk.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      QLOG_ERROR("brelt::commands", "command lane: a task failed: {}", e.what());
    } catch (...) {
      QLOG_ERROR("brelt::commands", "command lane: a task failed");
    }
    task = nullptr;  // its captures (a reply among them) go before idle is told
    lk.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
}

}  // namespace quarrow::commands
