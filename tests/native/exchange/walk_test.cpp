// The export walk lists folders on several threads and writes them in the
// file's order: whichever worker finishes first, the file is the one a
// single worker writes, and what waits for its turn stays within the
// budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/reader.h"
#include "exchange/walk.h"
#include "exchange/writer.h"
#include "scanner/scanner.h"
#include "support.h"
#include "temp_dir.h"

namespace quarrow::exchange {
namespace {

using testing::Collector;

struct Written {
  std::string text;  // the whole file, header included
  Totals totals;
  WalkStats stats;
};

// One walk of `root` into a file, read back whole.
Written walk(const std::string& root, WalkOptions o = {}) {
  Written w;
  qk_test::TempDir out;
  const std::string file = out / "out.json";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(fd, 0);
  Writer writer(fd);
  Meta meta;
  meta.progver = "test";
  meta.timestamp = 1;
  writer.header(meta);
  auto r = write_walk(root, writer, o, &w.stats);
  ::close(fd);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  if (r.ok()) w.totals = r.value();
  std::ifstream in(file, std::ios::binary);
  w.text.assign(std::istreambuf_iterator<char>(in), {});
  return w;
}

Collector parse(const std::string& text) {
  Collector c;
  auto in = Input::from_bytes(text);
  auto r = read_export(*in, c);
  EXPECT_TRUE(r.ok()) << r.error();
  return c;
}

// `width` folders at each of `depth` levels below the root, a few files in
// each (names that need escaping among them), one file with two names.
void make_tree(const qk_test::TempDir& d, int width, int depth) {
  std::vector<std::string> level{""};
  for (int l = 0; l < depth; ++l) {
    std::vector<std::string> next;
    for (const auto& p : level) {
      for (int i = 0; i < width; ++i) {
        std::string sub = p + (p.empty() ? "" : "/") + "d" + std::to_string(i);
        if (i == 1) sub += "\xff\"q\n";
        d.mkdir(sub);
        for (int f = 0; f < 3; ++f) d.file(sub + "/f" + std::to_string(f), 100 * f + l);
        next.push_back(sub);
      }
    }
    level = std::move(next);
  }
  std::filesystem::create_hard_link(d / "d0/f1", d / "d2/other-name");
}

// The folders of an export in file order, by their names.
std::vector<std::string> folder_order(const std::string& text) {
  struct Folders final : Visitor {
    void folder(const Entry& e, uint32_t) override { names.push_back(e.name); }
    void file(const Entry&, uint32_t) override {}
    void end_folder() override {}
    std::vector<std::string> names;
  } v;
  auto in = Input::from_bytes(text);
  EXPECT_TRUE(read_export(*in, v).ok());
  return v.names;
}

TEST(Walk, FoldersFinishedOutOfOrderAreWrittenInTheFilesOrder) {
  qk_test::TempDir d;
  make_tree(d, 5, 3);  // 155 folders
  WalkOptions one;
  one.workers = 1;
  const Written serial = walk(d.path(), one);
  const auto order = folder_order(serial.text);
  ASSERT_EQ(order.size(), 156u);

  // Every third folder in file order is slow to list, so the workers
  // finish the ones after it first.
  std::vector<std::string> slow;
  for (size_t i = 1; i < order.size(); i += 3) slow.push_back(order[i]);
  std::mutex lock;
  std::vector<std::string> started;
  WalkOptions many;
  many.workers = 4;
  many.before_listing = [&](std::string_view name) {
    {
      std::lock_guard lk(lock);
      started.emplace_back(name);
    }
    if (std::find(slow.begin(), slow.end(), name) != slow.end())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const Written parallel = walk(d.path(), many);
  EXPECT_EQ(parallel.text, serial.text);
  EXPECT_EQ(parallel.totals.bytes, serial.totals.bytes);
  EXPECT_EQ(parallel.totals.files, 155u * 3 + 1);
  EXPECT_EQ(parallel.totals.dirs, 155u);
  // The walk did go out of order: folders were started in another order
  // than the file's (the root is named by the path given).
  started.front() = order.front();
  EXPECT_NE(started, order);
  // The hard link's first name carries it; both names are written with it.
  const Collector c = parse(parallel.text);
  EXPECT_TRUE(c.entries.at("d0/f1").hlnkc);
  EXPECT_TRUE(c.entries.at("d2/other-name").hlnkc);
}

TEST(Walk, WhatWaitsForItsTurnStaysWithinTheBudget) {
  qk_test::TempDir d;
  make_tree(d, 8, 3);  // 584 folders
  // The first folder below the root in file order (the second one any
  // worker takes) is held back; the others race ahead of the writer.
  auto hold_first = [] {
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls](std::string_view) {
      if (calls->fetch_add(1) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
  };
  WalkOptions unbounded;
  unbounded.workers = 3;
  unbounded.hold_budget = SIZE_MAX;
  unbounded.before_listing = hold_first();
  const Written loose = walk(d.path(), unbounded);

  WalkOptions bounded = unbounded;
  bounded.hold_budget = 4096;
  bounded.before_listing = hold_first();
  const Written tight = walk(d.path(), bounded);
  EXPECT_EQ(tight.text, loose.text);
  // Over the budget only the folder being written waits beside those the
  // workers were already rendering.
  const size_t bound = bounded.hold_budget + 3 * tight.stats.largest_folder;
  EXPECT_LE(tight.stats.peak_held, bound);
  // Without it, the rest of the tree piles up: the fixture does show it.
  EXPECT_GT(loose.stats.peak_held, 4 * bound);
}

TEST(Walk, DeeperThanPathMaxWithAndWithoutDescriptorsKept) {
  qk_test::TempDir d;
  const int levels = 80;
  const std::string name(120, 'd');
  int fd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    ASSERT_EQ(::mkdirat(fd, "side", 0755), 0);
    const int f = ::openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::ftruncate(f, i + 1), 0);
    ::close(f);
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(sub, 0);
    fd = sub;
  }
  ::close(fd);
  const Written kept = walk(d.path());
  // No descriptor to spare: every folder is opened by its path, in pieces.
  scanner::set_dir_fd_budget_for_tests(0);
  const Written by_path = walk(d.path());
  scanner::set_dir_fd_budget_for_tests(-1);
  EXPECT_EQ(by_path.text, kept.text);
  EXPECT_EQ(kept.totals.dirs, static_cast<uint64_t>(2 * levels));
  EXPECT_EQ(kept.totals.files, static_cast<uint64_t>(levels));
  EXPECT_EQ(kept.totals.unreadable, 0u);
  const auto order = folder_order(kept.text);
  EXPECT_EQ(order.size(), static_cast<size_t>(2 * levels + 1));
  // rm copes with paths of any length, the test's own clean-up may not.
  std::system(("rm -rf '" + d.path() + "'/*").c_str());
}

TEST(Walk, StandardOutputHoldsTheSameFile) {
  qk_test::TempDir d;
  make_tree(d, 3, 2);
  qk_test::TempDir out;
  const std::string scan = QUARROW_PROGRAM_QUARROW_SCAN;
  const std::string file = out / "f.json", piped = out / "p.json";
  ASSERT_EQ(std::system((scan + " -o " + file + " " + d.path() + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((scan + " -o - " + d.path() + " >" + piped + " 2>/dev/null").c_str()), 0);
  auto body = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s(std::istreambuf_iterator<char>(in), {});
    return s.substr(s.find('\n'));  // past the header and its time
  };
  EXPECT_EQ(body(piped), body(file));
  // The root, 12 folders, 3 files in each and a second name of one.
  EXPECT_EQ(parse(body(file).insert(0, "[1,2,{},")).entries.size(), 50u);
}

}  // namespace
}  // namespace quarrow::exchange
