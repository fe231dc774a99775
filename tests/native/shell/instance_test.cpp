// The single-instance socket as the running instance serves it, on a real
// socket and GLib's main loop (no display): what a second launch hands over
// arrives byte for byte, and what a peer can make the listener hold is
// bounded in bytes, in time and in number.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell.h"
#include "temp_dir.h"

namespace {

using quarrow::shell::InstanceGuard;
using HandOver = InstanceGuard::HandOver;
using Clock = std::chrono::steady_clock;

constexpr const char* kIdentifier = "quarrow-instance-test";

struct Handed {
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
};

class Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_RUNTIME_DIR", tmp_.path().c_str(), 1);
    ::chmod(tmp_.path().c_str(), 0700);
    HandOver handed = HandOver::Delivered;
    guard_ = InstanceGuard::acquire(kIdentifier, {"first"}, std::nullopt, handed);
    ASSERT_TRUE(guard_);
    ASSERT_EQ(handed, HandOver::First);
    guard_->listen(
        [this](const std::vector<std::string>& argv, const std::optional<std::string>& cwd) {
          received_.push_back({argv, cwd});
        });
    socket_path_ = tmp_ / (std::string(kIdentifier) + "/instance.sock");
  }

  // Turns the default main context (the running instance's loop) until
  // `done` holds or `seconds` have passed; whether it held.
  static bool spin_until(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (Clock::now() > end) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  // A second launch's hand-over, made on a thread of its own while the
  // running instance's loop turns here.
  HandOver launch(const std::vector<std::string>& argv, const std::optional<std::string>& cwd) {
    std::atomic<bool> finished{false};
    HandOver handed = HandOver::First;
    std::unique_ptr<InstanceGuard> second;
    std::thread t([&] {
      second = InstanceGuard::acquire(kIdentifier, argv, cwd, handed);
      finished = true;
    });
    EXPECT_TRUE(spin_until([&] { return finished.load(); }, 20));
    t.join();
    EXPECT_FALSE(second) << "a second launch took the guard";
    return handed;
  }

  // A peer of our own: connected, and nothing sent yet.
  int connect_peer() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path_.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  // Whether the listener has closed its end: all it sent was read, then EOF.
  static bool closed_by_listener(int fd) {
    char buf[64];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

  qk_test::TempDir tmp_;
  std::unique_ptr<InstanceGuard> guard_;
  std::string socket_path_;
  std::vector<Handed> received_;
};

// Arguments and folders are file names, which need not be UTF-8: a byte
// that is not must arrive as itself, not as U+FFFD; a launch whose working
// folder is gone hands over none.
TEST_F(Instance, AHandOverKeepsEveryByte) {
  const std::vector<std::string> argv = {
      "quarrow", "--autoscan", "/t/caf\xff", "a\nb \"q\" <x>,y\\", "", "caf\xef\xbf\xbd"};
  EXPECT_EQ(launch(argv, "/w/\xfe\x01"), HandOver::Delivered);
  EXPECT_EQ(launch({"quarrow"}, std::nullopt), HandOver::Delivered);
  ASSERT_EQ(received_.size(), 2u);
  EXPECT_EQ(received_[0].argv, argv);
  EXPECT_EQ(received_[0].cwd, std::optional<std::string>("/w/\xfe\x01"));
  EXPECT_EQ(received_[1].argv, std::vector<std::string>{"quarrow"});
  EXPECT_EQ(received_[1].cwd, std::nullopt);
}

// A peer that sends without a line end is read up to the cap and dropped:
// the sender meets a closed socket after little more than the cap (what the
// two socket buffers hold besides), not after 20 MiB. A message that fits
// the cap exactly, line end included, is still taken.
TEST_F(Instance, AMessageIsCutOffAtItsCap) {
  const size_t cap = InstanceGuard::kMaxMessage;
  for (const size_t line : {cap - 1, cap}) {
    // {"argv64":["cXVhcnJvdw=="]} padded with spaces to `line` bytes, then "\n".
    std::string text = R"({"argv64":["cXVhcnJvdw=="]})";
    text.resize(line, ' ');
    text += '\n';
    const int fd = connect_peer();
    std::atomic<bool> sent{false};
    std::thread t([&] {
      (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      sent = true;
    });
    EXPECT_TRUE(spin_until([&] { return sent.load() && closed_by_listener(fd); }, 10)) << line;
    t.join();
    ::close(fd);
  }
  ASSERT_EQ(received_.size(), 1u) << "the line of exactly the cap, line end included, is taken";
  EXPECT_EQ(received_[0].argv, std::vector<std::string>{"quarrow"});

  const int fd = connect_peer();
  std::atomic<bool> finished{false};
  size_t sent = 0;
  int error = 0;
  std::thread t([&] {
    const std::string chunk(size_t{64} * 1024, 'x');
    while (sent < (size_t{20} << 20)) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n < 0) {
        error = errno;
        break;
      }
      sent += static_cast<size_t>(n);
    }
    finished = true;
  });
  EXPECT_TRUE(spin_until([&] { return finished.load(); }, 20));
  if (!finished) ::shutdown(fd, SHUT_RDWR);
  t.join();
  ::close(fd);
  EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << "send ended with errno " << error;
  EXPECT_LT(sent, cap + (size_t{2} << 20)) << "bytes taken of one message";
  EXPECT_EQ(received_.size(), 1u);
}

// Eight peers that say nothing fill every place: a ninth launch is told it
// is turned away, at once. Each silent peer is dropped once its time is up
// (not before), and then launches are served again.
TEST_F(Instance, SilentPeersAreDroppedAndANinthIsTurnedAway) {
  std::vector<int> peers;
  const auto connected = Clock::now();
  for (size_t i = 0; i < InstanceGuard::kMaxPeers; ++i) peers.push_back(connect_peer());
  spin_until([] { return false; }, 0.3);  // all eight accepted

  const auto asked = Clock::now();
  EXPECT_EQ(launch({"quarrow", "--autoscan", "/ninth"}, "/"), HandOver::Busy);
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2)) << "the ninth waited for a place";
  EXPECT_TRUE(received_.empty());

  std::vector<bool> closed(peers.size(), false);
  const auto all_closed = [&] {
    bool all = true;
    for (size_t i = 0; i < peers.size(); ++i) {
      if (!closed[i]) closed[i] = closed_by_listener(peers[i]);
      all = all && closed[i];
    }
    return all;
  };
  EXPECT_FALSE(spin_until(all_closed, InstanceGuard::kPeerSeconds - 0.5))
      << "silent peers were dropped before their time";
  EXPECT_TRUE(spin_until(all_closed, 10)) << "silent peers were kept";
  EXPECT_GE(Clock::now() - connected, std::chrono::seconds(InstanceGuard::kPeerSeconds));
  for (int fd : peers) ::close(fd);

  EXPECT_EQ(launch({"quarrow", "--autoscan", "/tenth"}, "/"), HandOver::Delivered);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].argv.back(), "/tenth");
}

}  // namespace
