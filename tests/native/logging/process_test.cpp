// The process-wide logger end to end. init() can run only once per process
// and installs hooks that outlive the test, so every case runs in a forked
// child; the parent then reads what the child left in the log folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "base/logging_internal.h"
#include "support.h"

namespace {

namespace logging = quarrow::base::logging;
namespace detail = quarrow::base::logging::detail;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

// A target that matches no entry, such as gtk in the filter test, is dropped even at error level,
// while the brelt entry also lets brelt::commands through.
constexpr const char* kDirective = "brelt=info,frontend=info,brelt::scan=info";

// 01:00 on 2026-12-14 nine hours east of UTC, still 2026-12-13 in UTC.
void pin_clock_to_tokyo_early_morning() {
  // POSIX TZ offsets count westward, so JST-9 means nine hours ahead of UTC: 16:00 on the 13th
  // becomes 01:00 on the 14th. The C library rereads TZ at tzset().
  setenv("TZ", "JST-9", 1);
  tzset();
  detail::set_now_override(utc_ms(2026, 12, 13, 16, 0, 0, 0));
}

// Without waiting, a line logged just before the process ends is lost.
void slow_disk() {
  // Runs as the before-write hook, so lines are still queued when the process begins to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Runs `body` in a forked child that must end with status 0; failures inside
// are reported by printing to stderr and exiting with another status.
#define IN_CHILD(body)        \
  EXPECT_EXIT(                \
      {                       \
        body;                 \
        logging::flush(2000); \
        std::fflush(nullptr); \
        std::_Exit(0);        \
      },                      \
      ExitedWithCode(0), "")

// A gtest assertion that fails in the child would be recorded only in the child's memory. Status 3
// makes the parent's ExitedWithCode(0) fail instead, with the condition on stderr.
#define CHILD_CHECK(cond)                                      \
  do {                                                         \
    if (!(cond)) {                                             \
      std::fprintf(stderr, "child check failed: %s\n", #cond); \
      std::_Exit(3);                                           \
    }                                                          \
  } while (0)

// The pinned clock puts the local and UTC dates a day apart, so each file name and each deletion
// shows which of the two dates was used.
TEST(LoggingProcess, LocalDateFileAtInitUtcDateFileForLines) {
  TestDir dir;
  const std::string logs = dir / "nested/logs";
  std::filesystem::create_directories(logs);
  // Counted from 2026-12-13, these names are 14 and 15 days old. All three files have just been
  // created, so only the date in the name can make one of them old.
  for (const char* n : {"quarrow.log.2026-11-29", "quarrow.log.2026-11-28", "notes.txt"})
    touch(logs + "/" + n);

  // Braces do not shield commas from the preprocessor: a comma in this body outside parentheses
  // would split it into two macro arguments.
  IN_CHILD({
    pin_clock_to_tokyo_early_morning();
    CHILD_CHECK(!logging::initialized());
    CHILD_CHECK(!logging::log_dir());
    logging::init(logs, kDirective, "quarrow");
    CHILD_CHECK(logging::initialized());
    CHILD_CHECK(logging::log_dir() == logs);
    QLOG_INFO("brelt", "scan {} started", 7);
  });

  // Created empty with the local date; the day's lines go to the UTC date.
  EXPECT_TRUE(std::filesystem::exists(logs + "/quarrow.log.2026-12-14"));
  // read_file also returns "" for a missing file, so the exists check above is what proves the
  // file was created.
  EXPECT_EQ(read_file(logs + "/quarrow.log.2026-12-14"), "");
  // Only the file name follows UTC; the timestamps inside are local, hence lines of the 14th in
  // the file of the 13th.
  EXPECT_EQ(read_file(logs + "/quarrow.log.2026-12-13"),
            "2026-12-14 01:00:00.000  INFO brelt::logging: app start version=0.9.11\n"
            "2026-12-14 01:00:00.000  INFO brelt: scan 7 started\n");
  // Age counts from today in UTC (the 13th), not the local 14th.
  EXPECT_TRUE(std::filesystem::exists(logs + "/quarrow.log.2026-11-29"));
  // 15 days old, one past the last age that is kept.
  EXPECT_FALSE(std::filesystem::exists(logs + "/quarrow.log.2026-11-28"));
  // Cleanup must leave names outside the log's own pattern alone.
  EXPECT_TRUE(std::filesystem::exists(logs + "/notes.txt"));
}

// Covers three ways in: the QLOG macros, which format; log(), which takes finished text; and
// emit(), which takes the level as a word and uses the target brelt::logging.
TEST(LoggingProcess, FilterLevelsAndEmitWords) {
  TestDir dir;
  IN_CHILD({
    setenv("TZ", "UTC0", 1);
    tzset();
    detail::set_now_override(utc_ms(2026, 12, 13, 21, 5, 7, 42));
    logging::init(dir.path(), kDirective, "quarrow");

    int formatted = 0;
    auto costly = [&] { return ++formatted; };
    QLOG_DEBUG("brelt", "debug {}", costly());
    QLOG_ERROR("gtk", "library noise {}", costly());
    CHILD_CHECK(formatted == 0);  // filtered before the message is built

    logging::log(logging::Level::Info, "frontend", "页面: {raw} 100%");
    QLOG_WARN("brelt::commands", "slow {}ms", 1500);
    QLOG_INFO("brelt::scanner", "covered by brelt::scan");
    logging::emit("DEBUG", "word DEBUG is INFO");
    logging::emit("warn", "lower-case warn is INFO");
    logging::emit("WARN", "w");
    logging::emit("ERROR", "e");
  });

  // Comparing the whole file also proves that the two filtered lines are absent and that order is
  // kept. Braces and the percent sign given to log() come through untouched, and level names are
  // padded to five characters.
  EXPECT_EQ(read_file(dir / "quarrow.log.2026-12-13"),
            "2026-12-13 21:05:07.042  INFO brelt::logging: app start version=0.9.11\n"
            "2026-12-13 21:05:07.042  INFO frontend: 页面: {raw} 100%\n"
            "2026-12-13 21:05:07.042  WARN brelt::commands: slow 1500ms\n"
            "2026-12-13 21:05:07.042  INFO brelt::scanner: covered by brelt::scan\n"
            "2026-12-13 21:05:07.042  INFO brelt::logging: word DEBUG is INFO\n"
            "2026-12-13 21:05:07.042  INFO brelt::logging: lower-case warn is INFO\n"
            "2026-12-13 21:05:07.042  WARN brelt::logging: w\n"
            "2026-12-13 21:05:07.042 ERROR brelt::logging: e\n");
}

// With no subscriber, emit() falls back to stderr and prints the level word as given, while
// QLOG_ERROR prints nothing. The pattern is anchored at both ends, so a stray line would fail it.
TEST(LoggingProcess, EmitBeforeInitGoesToStderrWithCurrentOffset) {
  // Control characters must arrive escaped: the newline inside the message becomes a backslash and
  // an n, so one call stays one line and the escape sequence cannot act on a terminal.
  EXPECT_EXIT(
      {
        pin_clock_to_tokyo_early_morning();
        logging::emit("WARN", "日志目录未知");
        logging::emit("whatever", "x");
        logging::emit("INFO", "two\nlines \x1b[2J");
        QLOG_ERROR("brelt", "nowhere");
        std::_Exit(0);
      },
      ExitedWithCode(0),
      "^2026-12-14 01:00:00\\.000 \\[WARN\\] 日志目录未知\n"
      "2026-12-14 01:00:00\\.000 \\[whatever\\] x\n"
      "2026-12-14 01:00:00\\.000 \\[INFO\\] two\\\\nlines \\\\x1b\\[2J\n$");
}

// The second call differs in folder, filter and file prefix, and none of the three may replace the
// first.
TEST(LoggingProcess, SecondInitKeepsTheFirstSubscriber) {
  TestDir first;
  TestDir second;
  IN_CHILD({
    setenv("TZ", "UTC0", 1);
    tzset();
    detail::set_now_override(utc_ms(2026, 12, 13, 8));
    logging::init(first.path(), kDirective, "quarrow");
    logging::init(second.path(), "brelt=error", "other");
    CHILD_CHECK(logging::log_dir() == first.path());
    QLOG_INFO("brelt", "still here");
  });

  const std::string lines = read_file(first / "quarrow.log.2026-12-13");
  EXPECT_THAT(lines, HasSubstr(" INFO brelt: still here\n"));
  // Holds for a missing file as well as an empty one; what it rules out is a line written there.
  EXPECT_EQ(read_file(second / "other.log.2026-12-13"), "");
}

// Uses std::exit without a flush, unlike IN_CHILD, whose _Exit would skip the exit handlers. The
// queued lines can survive the slow hook only if normal exit waits for them.
TEST(LoggingProcess, NormalExitWaitsForQueuedLines) {
  TestDir dir;
  EXPECT_EXIT(
      {
        setenv("TZ", "UTC0", 1);
        tzset();
        detail::set_now_override(utc_ms(2026, 12, 13, 9));
        detail::set_before_write_hook(slow_disk);
        logging::init(dir.path(), kDirective, "quarrow");
        QLOG_INFO("brelt", "app exit");
        std::exit(0);
      },
      ExitedWithCode(0), "");
  EXPECT_EQ(read_file(dir / "quarrow.log.2026-12-13"),
            "2026-12-13 09:00:00.000  INFO brelt::logging: app start version=0.9.11\n"
            "2026-12-13 09:00:00.000  INFO brelt: app exit\n");
}

TEST(LoggingProcess, FatalLogsPanicLineThenExits101) {
  TestDir dir;
  // Taken before the fork, so the parent knows the exact line and column the child will log.
  const auto here = quarrow::base::SourceLocation::current();
  // The message has to reach both places: stderr, matched here, and the log file, read below.
  // fatal() must itself wait for the slow write before it exits.
  EXPECT_EXIT(
      {
        setenv("TZ", "UTC0", 1);
        tzset();
        detail::set_now_override(utc_ms(2026, 12, 13, 9));
        detail::set_before_write_hook(slow_disk);
        logging::init(dir.path(), kDirective, "quarrow");
        logging::fatal("磁盘已满", here);
      },
      ExitedWithCode(101), "磁盘已满");

  const std::string lines = read_file(dir / "quarrow.log.2026-12-13");
  EXPECT_THAT(lines, HasSubstr("2026-12-13 09:00:00.000 ERROR brelt::logging: panic: "));
  // Matches from the file name on, because the directory in front of it depends on the build.
  EXPECT_THAT(lines, HasSubstr("process_test.cpp:" + std::to_string(here.line()) + ":" +
                               std::to_string(here.column()) + ": 磁盘已满\n"));
}

// Without a log file the message still goes to stderr and the status is still 101.
TEST(LoggingProcess, FatalBeforeInitStillExits101) {
  EXPECT_EXIT(logging::fatal("failed to spawn thread"), ExitedWithCode(101),
              "failed to spawn thread");
  // The message may carry outside text (a setup error); it stays one line.
  EXPECT_EXIT(logging::fatal("tevra 启动失败: a\nb\x1b[2J"), ExitedWithCode(101),
              ": tevra 启动失败: a\\\\nb\\\\x1b\\[2J\n$");
}

// The exception leaves a thread's function, so std::terminate runs and no catch in the test
// framework can intercept it. The hook from init() logs first, then hands over to the earlier
// handler, whose text and SIGABRT are checked here.
TEST(LoggingProcess, UncaughtExceptionLogsPanicThenPreviousHandlerRuns) {
  TestDir dir;
  EXPECT_EXIT(
      {
        setenv("TZ", "UTC0", 1);
        tzset();
        detail::set_now_override(utc_ms(2026, 12, 13, 9));
        detail::set_before_write_hook(slow_disk);
        logging::init(dir.path(), kDirective, "quarrow");
        std::thread([] { throw std::runtime_error("worker blew up"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called after throwing");

  // An abort runs no exit handlers, so the line is in the file only if the hook waited for the
  // write. The place of the throw is not known at that point, hence the placeholder location.
  EXPECT_THAT(read_file(dir / "quarrow.log.2026-12-13"),
              HasSubstr("2026-12-13 09:00:00.000 ERROR brelt::logging: panic: <unknown location>: "
                        "uncaught std::runtime_error: worker blew up\n"));
}

}  // namespace
