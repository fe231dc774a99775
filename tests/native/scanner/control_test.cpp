// Pause, resume and cancel: the scan's lifecycle as the command layer drives
// it, checked through the events a page would see.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quarrow::scanner {
namespace {

using testing::TempTree;
using testing::threads_end;

// N folders of N folders, one 2-byte file in each leaf.
struct WideTree {
  TempTree t;
  static constexpr int N = 6;
  WideTree() {
    for (int i = 0; i < N; ++i) {
      std::string a = "a" + std::to_string(i);
      t.dir(a);
      for (int j = 0; j < N; ++j) {
        std::string b = a + "/b" + std::to_string(j);
        t.dir(b);
        t.file(b + "/f", 2);
      }
    }
  }
  static constexpr uint64_t dirs_total = 1 + N + N * N;
};

// Holds the listing of the scan root until released, so a test can act on a
// scan that has certainly started and certainly not finished.
class RootGate {
 public:
  explicit RootGate(std::string root) {
    set_listing_hook_for_tests([this, root = std::move(root)](const std::string& path) {
      if (path != root) return;
      std::unique_lock lk(m_);
      entered_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return open_; });
    });
  }
  ~RootGate() {
    release();
    set_listing_hook_for_tests(nullptr);
  }
  void wait_entered() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lk(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool entered_ = false, open_ = false;
};

struct Live {
  TreeRef tree;
  EventReceiver rx;
  ScanHandleRef handle;
  std::vector<Event> events;

  explicit Live(const std::string& root, uint64_t epoch = 1) {
    tree = std::make_shared<SharedTree>(root);
    auto [tx, r] = make_channel<Event>(EVENT_CHANNEL_CAPACITY);
    rx = std::move(r);
    handle = start(root, std::move(tx), tree, epoch);
  }
  // Next event, or nothing once the channel closed.
  std::optional<Event> next() {
    auto e = rx.recv();
    if (e) events.push_back(*e);
    return e;
  }
  void drain() {
    while (next()) {
    }
  }
  size_t finals() const {
    size_t n = 0;
    for (auto& e : events) n += e.is_final();
    return n;
  }
};

TEST(ScanControl, PauseStopsGrowthAndResumeFinishes) {
  WideTree w;
  RootGate gate(w.t.root());
  Live s(w.t.root());
  gate.wait_entered();
  s.handle->set_paused(true);
  gate.release();

  // Progress keeps coming while paused; once the listings that were under
  // way have finished, the counters stay where they are.
  std::optional<Event::Progress> last;
  int same = 0;
  while (same < 3) {
    auto e = s.next();
    ASSERT_TRUE(e.has_value());
    ASSERT_FALSE(e->is_final()) << "the scan ran to its end while paused";
    auto* p = std::get_if<Event::Progress>(&e->v);
    if (!p) continue;
    same = last && last->done_dirs == p->done_dirs && last->bytes == p->bytes &&
                   last->dirs == p->dirs && last->files == p->files
               ? same + 1
               : 0;
    last = *p;
  }
  // The root listing was under way when the pause came: it finishes, and
  // nothing after it starts.
  EXPECT_EQ(last->done_dirs, 1u);
  EXPECT_EQ(last->total_dirs, uint64_t{1 + WideTree::N});
  {
    std::lock_guard lk(s.tree->lock);
    size_t done = 0;
    for (NodeIdx i = 0; i < s.tree->tree.size(); ++i) done += s.tree->tree.node(i).done;
    EXPECT_EQ(done, last->done_dirs);
  }

  s.handle->set_paused(false);
  s.drain();
  ASSERT_EQ(s.finals(), 1u);
  const auto* d = std::get_if<Event::Done>(&s.events.back().v);
  if (!d) d = std::get_if<Event::Done>(&s.events[s.events.size() - 2].v);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->cancelled);
  // Every file's 2 bytes, and the folders' own entries.
  EXPECT_GT(d->bytes, 2u * WideTree::N * WideTree::N);
  EXPECT_EQ(d->bytes, s.tree->tree.node(0).size);
  EXPECT_EQ(d->files, uint64_t{WideTree::N} * WideTree::N);
  EXPECT_EQ(s.handle->control()->done_dirs.load(), WideTree::dirs_total);
}

TEST(ScanControl, CancelWhilePausedEndsEveryThread) {
  WideTree w;
  RootGate gate(w.t.root());
  Live s(w.t.root());
  gate.wait_entered();
  s.handle->set_paused(true);
  gate.release();
  // Wait for the first progress event, so every thread is up and the
  // workers sit at the pause gate.
  for (;;) {
    auto e = s.next();
    ASSERT_TRUE(e.has_value());
    if (std::holds_alternative<Event::Progress>(e->v)) break;
  }
  s.handle->cancel();
  s.drain();  // returns only when the reporter and the watcher have ended
  ASSERT_EQ(s.finals(), 1u);
  for (auto& e : s.events) {
    if (auto* d = std::get_if<Event::Done>(&e.v)) {
      EXPECT_TRUE(d->cancelled);
      EXPECT_EQ(e.to_json()["t"], "cancel");
    }
  }
  EXPECT_TRUE(threads_end(*s.handle)) << "a thread is still waiting at the pause gate";
}

// Exactly one start event first and exactly one final event, whatever the
// command layer does to the scan and when.
TEST(ScanControl, OneStartAndOneFinalEventPerScan) {
  WideTree w;
  struct Case {
    const char* label;
    std::function<void(Live&)> drive;
    bool cancelled;
  };
  const Case cases[] = {
      {"left alone", [](Live&) {}, false},
      {"cancelled at once", [](Live& s) { s.handle->cancel(); }, true},
      {"cancelled twice at once",
       [](Live& s) {
         std::thread other([h = s.handle] { h->cancel(); });
         s.handle->cancel();
         other.join();
       },
       true},
      {"cancelled after its end",
       [](Live& s) {
         while (auto e = s.next())
           if (e->is_final()) break;
         s.handle->cancel();
       },
       false},
      {"paused, resumed, paused, cancelled",
       [](Live& s) {
         s.handle->set_paused(true);
         s.handle->set_paused(false);
         s.handle->set_paused(true);
         s.handle->cancel();
       },
       true},
  };
  for (const auto& c : cases) {
    // Acting while the root is being listed makes "at once" really so.
    auto gate = std::make_unique<RootGate>(w.t.root());
    Live s(w.t.root(), 42);
    gate->wait_entered();
    if (!c.cancelled) gate->release();
    c.drive(s);
    gate->release();
    s.drain();
    ASSERT_FALSE(s.events.empty()) << c.label;
    EXPECT_TRUE(std::holds_alternative<Event::Start>(s.events.front().v)) << c.label;
    size_t starts = 0;
    for (auto& e : s.events) {
      starts += std::holds_alternative<Event::Start>(e.v);
      EXPECT_EQ(e.to_json()["epoch"], 42) << c.label;
    }
    EXPECT_EQ(starts, 1u) << c.label;
    ASSERT_EQ(s.finals(), 1u) << c.label;
    for (auto& e : s.events)
      if (auto* d = std::get_if<Event::Done>(&e.v)) {
        EXPECT_EQ(d->cancelled, c.cancelled) << c.label;
      }
    EXPECT_TRUE(threads_end(*s.handle)) << c.label;
    gate.reset();
  }
}

// A consumer that falls behind fills the channel; the reporter and the
// watcher then wait in send, but the walk itself must go on.
TEST(ScanControl, StalledConsumerDoesNotHoldUpTheWalk) {
  WideTree w;
  auto tree = std::make_shared<SharedTree>(w.t.root());
  auto [tx, rx] = make_channel<Event>(1);  // the start event fills it
  auto h = start(w.t.root(), std::move(tx), tree, 1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (h->control()->done_dirs.load() < WideTree::dirs_total &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(h->control()->done_dirs.load(), WideTree::dirs_total);
  size_t finals = 0;
  while (auto e = rx.recv()) finals += e->is_final();
  EXPECT_EQ(finals, 1u);
  EXPECT_TRUE(threads_end(*h));
}

TEST(ScanControl, ScanEndsWhenNobodyListens) {
  WideTree w;
  auto tree = std::make_shared<SharedTree>(w.t.root());
  auto [tx, rx] = make_channel<Event>(EVENT_CHANNEL_CAPACITY);
  { EventReceiver gone = std::move(rx); }
  auto h = start(w.t.root(), std::move(tx), tree, 1);
  EXPECT_TRUE(threads_end(*h));
  std::lock_guard lk(tree->lock);
  EXPECT_EQ(tree->tree.node(0).files, uint64_t{WideTree::N} * WideTree::N);
}

}  // namespace
}  // namespace quarrow::scanner
