// Shared pieces of the command-layer tests: a temporary folder that also
// serves as HOME, a fake application handle that records what the commands
// send out, and a launcher that records what would be started.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app.h"
#include "commands/dispatcher.h"
#include "commands/launcher.h"
#include "commands/scan_control.h"
#include "commands/states.h"
#include "scanner/scanner.h"
#include "temp_dir.h"

namespace qtest {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

using qk_test::TempDir;

// Thrown by FakeApp::exit_now so a test can see smoke_done end "the process".
struct ExitCalled {
  int code;
};

class FakeApp : public quarrow::commands::AppHandle {
 public:
  std::string documents;

  void emit(const std::string& event, const json& payload) override {
    std::lock_guard lk(mu_);
    events_.push_back({event, payload});
    cv_.notify_all();
  }
  void request_exit(int code) override {
    std::lock_guard lk(mu_);
    exits_.push_back(code);
    cv_.notify_all();
  }
  quarrow::Result<std::string> documents_dir() override {
    if (documents.empty()) return quarrow::fail("no documents here");
    return documents;
  }
  std::optional<std::string> log_dir() override { return std::nullopt; }
  std::optional<std::string> executable_dir() override { return std::nullopt; }
  void print_line(const std::string& line) override {
    std::lock_guard lk(mu_);
    printed_.push_back(line);
  }
  [[noreturn]] void exit_now(int code) override { throw ExitCalled{code}; }

  // Waits for the final scan_event of `epoch`; returns its payload.
  json wait_final(uint64_t epoch, std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::unique_lock lk(mu_);
    json found;
    cv_.wait_for(lk, limit, [&] {
      for (const auto& [name, p] : events_) {
        if (name == "scan_event" && p.value("epoch", 0ull) == epoch &&
            (p["t"] == "done" || p["t"] == "cancel")) {
          found = p;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Waits until `n` exit requests were made (or the limit passes).
  std::vector<int> wait_exits(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, limit, [&] { return exits_.size() >= n; });
    return exits_;
  }
  std::vector<std::pair<std::string, json>> events() {
    std::lock_guard lk(mu_);
    return events_;
  }
  std::vector<std::string> printed() {
    std::lock_guard lk(mu_);
    return printed_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, json>> events_;
  std::vector<int> exits_;
  std::vector<std::string> printed_;
};

class RecordingLauncher : public quarrow::commands::Launcher {
 public:
  bool file_manager_answers = false;
  std::optional<std::string> spawn_error;
  std::vector<std::vector<std::string>> spawned;
  std::vector<std::string> shown;
  // The folder programs of this desktop, default first, and the ids whose
  // start fails.
  std::vector<FolderApp> folder_programs = {{"files.desktop", "/usr/bin/files"}};
  std::vector<std::string> failing;
  std::vector<std::pair<std::string, std::string>> opened;  // (id, uri)
  bool notifications_answer = true;
  std::vector<std::pair<std::string, std::string>> notified;  // (summary, body)

  quarrow::Result<void> spawn(const std::vector<std::string>& argv) override {
    spawned.push_back(argv);
    if (spawn_error) return quarrow::fail(*spawn_error);
    return {};
  }
  bool show_item(const std::string& uri) override {
    shown.push_back(uri);
    return file_manager_answers;
  }
  std::vector<std::string> shown_folders;
  bool show_folder(const std::string& uri) override {
    shown_folders.push_back(uri);
    return file_manager_answers;
  }
  std::vector<FolderApp> folder_apps() override { return folder_programs; }
  quarrow::Result<void> open_with(const std::string& id, const std::string& uri) override {
    opened.emplace_back(id, uri);
    if (std::find(failing.begin(), failing.end(), id) != failing.end())
      return quarrow::fail("Failed to execute child process");
    return {};
  }
  bool notify(const std::string& summary, const std::string& body) override {
    notified.emplace_back(summary, body);
    return notifications_answer;
  }
};

// A null JSON allocates nothing (as for commands::LastFinal).
// NOLINTNEXTLINE(bugprone-exception-escape)
struct CallResult {
  bool ok = false;
  ordered_json value;
  bool replied = false;
};

// A command's answer as the page would see it.
inline CallResult as_call(const quarrow::Result<ordered_json>& reply) {
  return {reply.ok(), reply ? quarrow::result_value(reply.value()) : ordered_json(reply.error()),
          true};
}

inline CallResult call(const quarrow::commands::Dispatcher& d, const std::string& name,
                       const json& args = json()) {
  CallResult r;
  d.dispatch(name, args, {},
             [&](const quarrow::Result<ordered_json>& reply) { r = as_call(reply); });
  return r;
}

// A reply as text, "ok:<JSON>" or "err:<the error as a JSON string>".
inline std::string reply_text(const quarrow::Result<ordered_json>& r) {
  if (!r) return "err:" + ordered_json(r.error()).dump();
  std::string text = "ok:";
  quarrow::append_result(text, r.value());
  return text;
}

// Holds every scan's listing of `root` until released, so a test knows the
// scan is still running when it steers it. The hook stays installed until
// the scans that may call it have ended (`wait_scans_ended`).
class RootGate {
 public:
  explicit RootGate(std::string root) {
    quarrow::scanner::set_listing_hook_for_tests(
        [this, root = std::move(root)](const std::string& path) {
          if (path != root) return;
          std::unique_lock lk(mu_);
          ++entered_;
          cv_.notify_all();
          cv_.wait(lk, [&] { return open_; });
        });
  }
  ~RootGate() {
    release();
    quarrow::scanner::set_listing_hook_for_tests(nullptr);
  }
  // Until a worker is inside the root's listing.
  void wait_entered() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return entered_ > 0; });
  }
  void release() {
    std::lock_guard lk(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

// Waits until the scan threads behind `control` have all ended.
inline void wait_scans_ended(const std::shared_ptr<quarrow::scanner::Control>& control) {
  for (int i = 0; i < 60'000 && control->live_threads.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(control->live_threads.load(), 0) << "scan threads still running";
}

// A dispatcher over fresh states with a fake app and a recording launcher.
struct Harness {
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<quarrow::commands::States> states = std::make_shared<quarrow::commands::States>();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  quarrow::commands::Dispatcher dispatcher{app, states, {launcher, "/nonexistent-mountinfo"}};

  CallResult operator()(const std::string& name, const json& args = json()) const {
    return call(dispatcher, name, args);
  }
  // Starts a scan and waits for its final event; returns the epoch.
  uint64_t scan(const std::string& path) {
    auto r = (*this)("start_scan", {{"path", path}});
    EXPECT_TRUE(r.ok) << r.value.dump();
    const uint64_t epoch = r.ok ? r.value.value("epoch", uint64_t{0}) : 0;
    EXPECT_EQ(epoch, states->epoch.last.load()) << r.value.dump();
    auto fin = app->wait_final(epoch);
    EXPECT_FALSE(fin.is_null()) << "no final event for epoch " << epoch;
    return epoch;
  }
  ~Harness() {
    quarrow::commands::cancel_scan(*states);
    states->pumps.wait_idle();
  }
};

}  // namespace qtest
