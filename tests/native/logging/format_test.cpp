// Time arithmetic, the file-line layout and the target filter.
#include <gtest/gtest.h>

#include "base/logging_internal.h"
#include "support.h"

namespace {

using quarrow::base::logging::DateTime;
using quarrow::base::logging::Level;
namespace detail = quarrow::base::logging::detail;

TEST(DaysFromCivil, KnownDays) {
  EXPECT_EQ(quarrow::base::logging::days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(quarrow::base::logging::days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(quarrow::base::logging::days_from_civil(2000, 3, 1),
            11017);  // after a 400-year leap day
  EXPECT_EQ(quarrow::base::logging::days_from_civil(2026, 12, 13) -
                quarrow::base::logging::days_from_civil(2026, 11, 29),
            14);
  EXPECT_EQ(quarrow::base::logging::days_from_civil(1, 1, 1), -719162);
}

TEST(ToDatetime, SplitsInstantAtOffset) {
  struct Case {
    int64_t ms;
    int offset;
    const char* expect;
  };
  const Case cases[] = {
      {utc_ms(2026, 12, 13, 21, 5, 7, 42), 0, "2026-12-13 21:05:07.042"},
      // 16:00 UTC is already tomorrow 01:00 nine hours east.
      {utc_ms(2026, 12, 13, 16, 0, 0, 0), 9 * 3600, "2026-12-14 01:00:00.000"},
      {utc_ms(2026, 1, 1, 2, 0, 0, 5), -5 * 3600, "2025-12-31 21:00:00.005"},
      {-1, 0, "1969-12-31 23:59:59.999"},
      {utc_ms(2024, 2, 29, 23, 59, 59, 999), 0, "2024-02-29 23:59:59.999"},
      {utc_ms(2026, 3, 5, 1, 2, 3, 4), 0, "2026-03-05 01:02:03.004"},
  };
  for (const auto& c : cases) {
    const DateTime t = detail::to_datetime(c.ms, c.offset);
    EXPECT_EQ(quarrow::base::logging::format_timestamp(t), c.expect) << c.ms << " @" << c.offset;
    EXPECT_EQ(t.offset_seconds, c.offset);
  }
}

TEST(UtcDate, IgnoresLocalZone) {
  EXPECT_EQ(detail::utc_date(utc_ms(2026, 12, 13, 23, 59, 59, 999)), "2026-12-13");
  EXPECT_EQ(detail::utc_date(utc_ms(2026, 12, 14)), "2026-12-14");
}

TEST(FormatLine, LevelRightAlignedInFiveColumns) {
  const DateTime t = detail::to_datetime(utc_ms(2026, 12, 13, 21, 5, 7, 42), 0);
  const std::pair<Level, const char*> cases[] = {
      {Level::Error, "2026-12-13 21:05:07.042 ERROR brelt::scan: m\n"},
      {Level::Warn, "2026-12-13 21:05:07.042  WARN brelt::scan: m\n"},
      {Level::Info, "2026-12-13 21:05:07.042  INFO brelt::scan: m\n"},
      {Level::Debug, "2026-12-13 21:05:07.042 DEBUG brelt::scan: m\n"},
      {Level::Trace, "2026-12-13 21:05:07.042 TRACE brelt::scan: m\n"},
  };
  for (const auto& [level, expect] : cases)
    EXPECT_EQ(detail::format_line(t, level, "brelt::scan", "m"), expect);
}

TEST(FormatLine, PrintableTextKeptByteForByte) {
  const DateTime t = detail::to_datetime(0, 0);
  const std::string msg = "路径 {} 100% \"q\" <a,b> ü\u00a0 🙂";
  EXPECT_EQ(detail::format_line(t, Level::Info, "frontend", msg),
            "1970-01-01 00:00:00.000  INFO frontend: " + msg + "\n");
}

// One record, one line: nothing in a message may end the line early or
// reach the terminal that shows the file as a command. What is escaped can
// be read back exactly: "\\" always starts an escape.
TEST(EscapeMessage, ControlBytesBackslashAndBrokenUtf8) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"plain text", "plain text"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"col\tcol", "col\\tcol"},
      {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
      {"del\x7f", "del\\x7f"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
      // Without this a literal backslash-n would read as a newline.
      {"C:\\dir\\new", "C:\\\\dir\\\\new"},
      {"ü 路径 🙂", "ü 路径 🙂"},
      // C1 controls: U+009B is CSI to a terminal that honours 8-bit controls.
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b"
       "2J"},
      {"\xc2\x85next", "\\xc2\\x85next"},
      {"\xc2\xa0", "\xc2\xa0"},  // no-break space is text
      // Bytes that are not UTF-8 (a raw 0x9b is CSI too).
      {"\x9b", "\\x9b"},
      {"name\xff.txt", "name\\xff.txt"},
      {"\xe8\xb7", "\\xe8\\xb7"},                    // cut short at the end
      {"\xe8\xb7x", "\\xe8\\xb7x"},                  // cut short before ASCII
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      // Bidirectional controls and the line and paragraph separators, which
      // reorder or break a line unseen, as \u{…} in lower-case hex; their
      // neighbours stay text.
      {"invoice\u202egnp.exe", "invoice\\u{202e}gnp.exe"},
      {"\u202a\u202b\u202c\u202d", "\\u{202a}\\u{202b}\\u{202c}\\u{202d}"},
      {"\u2066a\u2067b\u2068c\u2069", "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}"},
      {"one\u2028two\u2029three", "one\\u{2028}two\\u{2029}three"},
      {"\u2027\u2029\u202f\u2065\u206a", "\u2027\\u{2029}\u202f\u2065\u206a"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::escape_message(c.in), c.out) << c.in;

  const DateTime t = detail::to_datetime(0, 0);
  EXPECT_EQ(detail::format_line(t, Level::Warn, "brelt::scan", "cur=/tmp/a\nb"),
            "1970-01-01 00:00:00.000  WARN brelt::scan: cur=/tmp/a\\nb\n");
}

struct FilterCase {
  Level level;
  const char* target;
  bool recorded;
};

void expect_filter(const char* directive, std::initializer_list<FilterCase> cases) {
  const auto f = detail::Filter::parse(directive);
  for (const auto& c : cases)
    EXPECT_EQ(f.enabled(c.level, c.target), c.recorded)
        << directive << " | " << c.target << " level " << static_cast<int>(c.level);
}

TEST(Filter, StartupDirective) {
  expect_filter("brelt=info,frontend=info,brelt::scan=info",
                {
                    {Level::Info, "brelt", true},
                    {Level::Error, "brelt", true},
                    {Level::Warn, "brelt::commands", true},
                    {Level::Info, "brelt::scan", true},
                    {Level::Info, "frontend", true},
                    {Level::Debug, "brelt", false},
                    {Level::Trace, "brelt::scan", false},
                    {Level::Debug, "frontend", false},
                    // the shell's own libraries are never recorded
                    {Level::Error, "gtk", false},
                    {Level::Error, "webkit::net", false},
                    {Level::Error, "", false},
                });
}

TEST(Filter, LongestPrefixDecides) {
  expect_filter("brelt=info,brelt::scan=debug,brelt::scan::deep=error",
                {
                    {Level::Debug, "brelt::scan", true},
                    {Level::Debug, "brelt::scanner", true},  // plain text prefix
                    {Level::Warn, "brelt::scan::deep", false},
                    {Level::Error, "brelt::scan::deep::x", true},
                    {Level::Debug, "brelt::commands", false},
                    {Level::Info, "brelt_other", true},
                    {Level::Trace, "brelt::scan", false},
                });
}

TEST(Filter, OrderDoesNotMatterButRepeatsTakeTheLast) {
  expect_filter("brelt::scan=error,brelt=trace", {
                                                     {Level::Warn, "brelt::scan", false},
                                                     {Level::Trace, "brelt::tray_menu", true},
                                                 });
  expect_filter("brelt=error,brelt=debug", {{Level::Debug, "brelt", true}});
}

TEST(Filter, ToleratesSpacesCaseOffAndJunk) {
  expect_filter(" brelt = WARN , junk, frontend=loud,brelt::focus=off,,=",
                {
                    {Level::Warn, "brelt", true},
                    {Level::Info, "brelt", false},
                    {Level::Error, "brelt::focus", false},
                    {Level::Error, "frontend", false},
                    {Level::Error, "junk", false},
                });
  expect_filter("", {{Level::Error, "brelt", false}});
}

}  // namespace

namespace {

TEST(Format, PlaceholdersFilledInOrder) {
  struct Case {
    std::string got;
    const char* expect;
  };
  const Case cases[] = {
      {quarrow::base::format("lost {}ms", uint64_t{8001}), "lost 8001ms"},
      {quarrow::base::format("{} {} {}", true, false, -3), "true false -3"},
      {quarrow::base::format("code={}", std::string("Some(0)")), "code=Some(0)"},
      {quarrow::base::format("a {} b {}", 1), "a 1 b {}"},  // surplus placeholder kept
      {quarrow::base::format("a {}", 1, 2), "a 1"},         // surplus argument dropped
      {quarrow::base::format("{}{}", "{}", "x"), "{}x"},    // arguments are not re-scanned
      {quarrow::base::format("静默 {}ms 后恢复", 0), "静默 0ms 后恢复"},
      {quarrow::base::format("100% {"), "100% {"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect);
}

}  // namespace
