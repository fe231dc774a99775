// Old-file clean-up, the daily file and the bounded writer queue.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>

#include "base/logging_internal.h"
#include "support.h"

namespace {

namespace detail = quarrow::base::logging::detail;
using quarrow::base::logging::days_from_civil;

// A date counts only when all the text after the last dot is year-month-day in plain digits, with
// year 1 to 9999, month 1 to 12 and day 1 to 31. Leading zeros are accepted, while signs, trailing
// spaces and extra parts are not. "2026-12-13.bak" therefore gives nothing, because the text
// looked at is "bak".
TEST(DatedFileDay, ParsesTextAfterLastDot) {
  struct Case {
    const char* name;
    std::optional<int64_t> day;
  };
  const Case cases[] = {
      {"quarrow.log.2026-12-13", days_from_civil(2026, 12, 13)},
      {"other.prefix.log.2026-1-2", days_from_civil(2026, 1, 2)},
      {"2026-11-28", days_from_civil(2026, 11, 28)},  // no dot: the whole name
      {"a.+2026-12-13", days_from_civil(2026, 12, 13)},
      {"a.0002026-012-013", days_from_civil(2026, 12, 13)},
      {"a.9999-12-31", days_from_civil(9999, 12, 31)},
      {"a.2026-02-31", days_from_civil(2026, 3, 3)},  // day not checked against the month
      {"a.1-1-1", days_from_civil(1, 1, 1)},
      {"quarrow.log", std::nullopt},
      {"notes.txt", std::nullopt},
      {"x.2026-13-01", std::nullopt},
      {"x.2026-00-01", std::nullopt},
      {"x.2026-12-00", std::nullopt},
      {"x.2026-12-32", std::nullopt},
      {"x.0-12-01", std::nullopt},
      {"x.10000-12-01", std::nullopt},
      {"x.-2026-12-13", std::nullopt},
      {"x.2026-+12-13", std::nullopt},
      {"x.2026-12", std::nullopt},
      {"x.2026-12-13-01", std::nullopt},
      {"x.2026-12-13 ", std::nullopt},
      {"x.2026--13", std::nullopt},
      {"2026-12-13.bak", std::nullopt},
      {"x.99999999999999999999999-1-1", std::nullopt},
      {"\xff\xfe.2020-01-01", std::nullopt},  // not UTF-8
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::dated_file_day(c.name), c.day) << c.name;
}

// The limit is tested on both sides: counted from 2026-12-13, 2026-11-29 is 14 days back and
// stays, while 2026-11-28 is 15 days back and goes.
TEST(PruneDatedFiles, KeepsFourteenDaysDeletesFifteen) {
  TestDir dir;
  // Besides the recent day, a date in the future and names that give no valid date must survive,
  // however old they look.
  const char* kept[] = {"quarrow.log.2026-12-13",
                        "quarrow.log.2026-11-29",
                        "quarrow.log.2027-01-01",
                        "quarrow.log",
                        "notes.txt",
                        "x.2026-13-01",
                        "\xff.2020-01-01"};
  // The prefix plays no part: another program's dated file, or a bare date, is deleted by age just
  // the same.
  const char* deleted[] = {"quarrow.log.2026-11-28", "quarrow.log.2019-05-05",
                           "someone-else.log.2026-11-01", "2026-11-01"};
  for (auto* n : kept) touch(dir / n);
  for (auto* n : deleted) touch(dir / n);
  // A folder with a dated name is left alone.
  std::filesystem::create_directory(dir / "archive.2020-01-01");

  // Today is passed in as a day number, so the result does not depend on the real clock.
  detail::prune_dated_files(dir.path(), days_from_civil(2026, 12, 13));

  for (auto* n : kept) EXPECT_TRUE(std::filesystem::exists(dir / n)) << n;
  for (auto* n : deleted) EXPECT_FALSE(std::filesystem::exists(dir / n)) << n;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "archive.2020-01-01"));
}

// A folder that is not there (or is a file) is skipped quietly: nothing is
// thrown, nothing is created, and nothing beside it is touched.
TEST(PruneDatedFiles, MissingFolderIsNotAnError) {
  TestDir dir;
  // Old enough to be deleted if a bad target made the clean-up fall back to the parent folder.
  touch(dir / "quarrow.log.2019-05-05");
  touch(dir / "plain");
  for (const char* target : {"missing", "missing/deeper", "plain", "quarrow.log.2019-05-05"}) {
    EXPECT_NO_THROW(detail::prune_dated_files(dir / target, days_from_civil(2026, 12, 13)))
        << target;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "plain"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "quarrow.log.2019-05-05"))
      << "a file named like a dated log is not a folder to clean";
}

TEST(RollingFile, SwitchesFileWhenTheUtcDateChanges) {
  TestDir dir;
  int64_t now = utc_ms(2026, 12, 13, 23, 59, 59, 999);
  // The clock callback reads `now` by reference, so assigning to `now` moves the file's time
  // without any waiting.
  detail::RollingFile file(dir.path(), "quarrow.log", [&] { return now; });
  file.write({"a\n", "b\n"});
  // One millisecond later, but a new UTC day, so the next line must go to a second file.
  now = utc_ms(2026, 12, 14, 0, 0, 0, 0);
  file.write({"c\n"});
  EXPECT_EQ(read_file(dir / "quarrow.log.2026-12-13"), "a\nb\n");
  EXPECT_EQ(read_file(dir / "quarrow.log.2026-12-14"), "c\n");
}

TEST(RollingFile, AppendsToExistingFileAndRecreatesRemovedFolder) {
  TestDir dir;
  const std::string logs = dir / "logs";
  std::filesystem::create_directory(logs);
  std::ofstream(logs + "/quarrow.log.2026-12-13") << "earlier\n";
  int64_t now = utc_ms(2026, 12, 13, 12);
  detail::RollingFile file(logs, "quarrow.log", [&] { return now; });
  file.write({"one\n"});
  EXPECT_EQ(read_file(logs + "/quarrow.log.2026-12-13"), "earlier\none\n");

  // A user clearing the log folder under the running app must not silence
  // logging for the rest of the process.
  std::filesystem::remove_all(logs);
  // The date moves on too, so this write has to open a new file, and must make the folder again to
  // do it.
  now = utc_ms(2026, 12, 14, 0, 0, 1);
  file.write({"two\n"});
  EXPECT_EQ(read_file(logs + "/quarrow.log.2026-12-14"), "two\n");
}

TEST(AsyncWriter, DeliversEveryLineInOrder) {
  std::mutex mu;
  std::vector<std::string> got;
  // The callback runs on another thread than the pushes, so `got` is guarded. Batch sizes are not
  // fixed, hence lines are appended and compared as one list.
  detail::AsyncWriter w(16, [&](const std::vector<std::string>& batch) {
    std::lock_guard lock(mu);
    got.insert(got.end(), batch.begin(), batch.end());
  });
  std::vector<std::string> sent;
  for (int i = 0; i < 10; ++i) {
    sent.push_back(std::to_string(i));
    // Ten lines fit in a queue of 16 even if the writer has taken none yet, so no push may be
    // refused.
    ASSERT_TRUE(w.push(sent.back()));
  }
  ASSERT_TRUE(w.flush(std::chrono::seconds(10)));
  std::lock_guard lock(mu);
  EXPECT_EQ(got, sent);
}

TEST(AsyncWriter, FullQueueDropsNewLinesWithoutBlocking) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  std::atomic<size_t> written{0};
  std::vector<std::string> tail;

  detail::AsyncWriter w(detail::QUEUE_CAPACITY, [&](const std::vector<std::string>& batch) {
    // Only the first batch stalls; a second set_value on the same promise would throw.
    if (first.exchange(false)) {
      entered.set_value();
      released.wait();  // a disk that has stopped answering
    }
    written += batch.size();
    if (!batch.empty()) tail.push_back(batch.back());
  });

  ASSERT_TRUE(w.push("stalled"));
  // Waits until "stalled" has left the queue. Otherwise it could still fill a slot, and one line
  // fewer would be accepted below.
  entered.get_future().wait();

  // The writer holds one line; the queue takes exactly its capacity more.
  size_t accepted = 0;
  const size_t attempts = detail::QUEUE_CAPACITY + 500;
  for (size_t i = 0; i < attempts; ++i) accepted += w.push("line " + std::to_string(i)) ? 1 : 0;
  EXPECT_EQ(accepted, detail::QUEUE_CAPACITY);
  EXPECT_EQ(w.dropped(), 500u);
  // The first batch is still held, so flush must give up at its time limit and report false.
  EXPECT_FALSE(w.flush(std::chrono::milliseconds(1)));

  release.set_value();
  ASSERT_TRUE(w.flush(std::chrono::seconds(30)));
  // The stalled line plus each accepted one; the 500 dropped lines never reach the callback.
  EXPECT_EQ(written.load(), 1 + detail::QUEUE_CAPACITY);
  // The survivors are the oldest lines, not the newest.
  EXPECT_EQ(tail.back(), "line " + std::to_string(detail::QUEUE_CAPACITY - 1));

  // Once drained, the queue accepts again.
  EXPECT_TRUE(w.push("after"));
  EXPECT_TRUE(w.flush(std::chrono::seconds(10)));
}

}  // namespace
