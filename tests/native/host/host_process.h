// quarrow-host spawned with pipes for a test: request lines in, output
// lines parsed, under a HOME and XDG folders of the test's own, so that
// nothing a test does reaches the user's logs, documents or Trash.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.h"

namespace qhost {

using nlohmann::json;
using qk_test::TempDir;

// Only a guard against a hung host; nothing here measures speed.
inline constexpr int kGiveUpMs = 240'000;

class Host {
 public:
  explicit Host(const TempDir& home, std::vector<std::string> args = {}) {
    int in[2], out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::string exe = std::string(QUARROW_PROGRAM_QUARROW_HOST);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::setenv("HOME", home.path().c_str(), 1);
      ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
      std::vector<char*> argv{exe.data()};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Host() {
    close_input();
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_);
  }

  void send(const std::string& line) {
    std::string l = line + "\n";
    ASSERT_EQ(::write(to_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
  }
  void send(const json& request) { send(request.dump()); }
  // Raw bytes, no newline added.
  void write_raw(const std::string& bytes) {
    ASSERT_EQ(::write(to_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  pid_t pid() const { return pid_; }
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }

  // Next output line, or nothing at end of output (or when giving up).
  std::optional<std::string> line() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
    while (true) {
      auto nl = buf_.find('\n');
      if (nl != std::string::npos) {
        auto l = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) {
        ADD_FAILURE() << "host output stalled";
        return std::nullopt;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[65536];
      ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Reads lines until one is the reply with `id`; other lines are kept.
  json reply(const json& id) {
    while (auto l = line()) {
      auto j = json::parse(*l, nullptr, false);
      EXPECT_FALSE(j.is_discarded()) << "not JSON: " << *l;
      seen_.push_back(*l);
      if (j.is_object() && j.contains("id") && j["id"] == id) return j;
    }
    ADD_FAILURE() << "no reply for id " << id;
    return json();
  }
  // Everything up to the end of output, then the exit status.
  std::vector<std::string> rest() {
    while (auto l = line()) seen_.push_back(*l);
    return seen_;
  }
  // The next line, parsed.
  json next() {
    auto l = line();
    if (!l) return json();
    auto j = json::parse(*l, nullptr, false);
    EXPECT_FALSE(j.is_discarded()) << "not JSON: " << *l;
    return j;
  }
  // The lines reply() read past while looking for its reply.
  const std::vector<std::string>& seen() const { return seen_; }
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool exited_ = false;
  std::string buf_;
  std::vector<std::string> seen_;
};

// Final scan events by epoch, from the output lines.
inline std::map<uint64_t, std::vector<json>> finals(const std::vector<std::string>& lines) {
  std::map<uint64_t, std::vector<json>> out;
  for (const auto& l : lines) {
    auto j = json::parse(l, nullptr, false);
    if (j.is_discarded() || !j.contains("event")) continue;
    const auto& p = j["payload"];
    if (p["t"] == "done" || p["t"] == "cancel") out[p["epoch"].get<uint64_t>()].push_back(p);
  }
  return out;
}

}  // namespace qhost
