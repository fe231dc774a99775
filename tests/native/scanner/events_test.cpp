/*
 * Pins down the JSON that scan events turn into and the repair of text that is not valid UTF-8.
 * Events are serialised with to_json().dump() and compared byte for byte; paths with broken bytes
 * are then dumped and parsed back. The last test feeds lossy_utf8 directly and checks that
 * is_valid_utf8 agrees with it.
 */
#include <gtest/gtest.h>

#include "scanner/events.h"
#include "scanner/text.h"

namespace quarrow::scanner {
namespace {

TEST(EventJson, ByteExactPayloads) {
  struct Case {
    Event event;
    std::string expect;
  };
  // Keys come out in alphabetical order, whatever the order of the members. The cancelled flag
  // alone turns "done" into "cancel", and UINT64_MAX must keep all its digits.
  const Case cases[] = {
      {Event{Event::Start{"/", 3}}, R"({"epoch":3,"path":"/","t":"start"})"},
      {Event{Event::Progress{"/Users", 4096, 230, 41, 3, 20, 33, 8192}},
       R"({"bytes":4096,"cur":"/Users","dirs":41,"disk":8192,"done_dirs":20,"epoch":3,"files":230,"t":"progress","total_dirs":33})"},
      {Event{Event::Done{8192, 455, 91, 512, 3, false, 12288, 2, 1}},
       R"({"bytes":8192,"dirs":91,"disk":12288,"elapsed_ms":512,"epoch":3,"files":455,"mounts":1,"t":"done","unreadable":2})"},
      {Event{Event::Done{1, 2, 3, 4, 5, true, 0, 0, 0}},
       R"({"bytes":1,"dirs":3,"disk":0,"elapsed_ms":4,"epoch":5,"files":2,"mounts":0,"t":"cancel","unreadable":0})"},
      {Event{Event::Done{UINT64_MAX, 0, 0, 0, 1, false, UINT64_MAX, 0, 0}},
       R"({"bytes":18446744073709551615,"dirs":0,"disk":18446744073709551615,"elapsed_ms":0,"epoch":1,"files":0,"mounts":0,"t":"done","unreadable":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.event.to_json().dump(), c.expect);
}

TEST(EventJson, PathsFromTheDiskNeverBreakThePayload) {
  // Any bytes may come from the disk; the default (strict) dump throws on
  // invalid UTF-8, so the payload must already be clean.
  Event start{Event::Start{"/tmp/a\xff\n\"<,b", 1}};
  Event progress{Event::Progress{"/x/\xc3", 0, 0, 0, 1, 0, 1}};
  std::string s1, s2;
  ASSERT_NO_THROW(s1 = start.to_json().dump());
  ASSERT_NO_THROW(s2 = progress.to_json().dump());
  // Only the bad byte is replaced; the newline and the quote survive the round trip through JSON
  // escaping.
  EXPECT_EQ(nlohmann::json::parse(s1)["path"], "/tmp/a\xEF\xBF\xBD\n\"<,b");
  EXPECT_EQ(nlohmann::json::parse(s2)["cur"], "/x/\xEF\xBF\xBD");
}

TEST(LossyUtf8, ReplacesEachMaximalBadSubpart) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, expect;
  };
  // A cut-off but so far valid sequence counts as one bad part, so e2 82 gives one replacement. In
  // ed a0 80 the a0 may not follow ed, so each byte is replaced alone, giving three.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff", R},
      {"a\xffz", "a" + R + "z"},
      {"\xc3", R},                          // truncated at the end
      {"\xe2\x82", R},                      // one replacement for a truncated sequence
      {"\xf0\x90\x80x", R + "x"},           //
      {"\xc0\xaf", R + R},                  // overlong lead is never valid
      {"\xed\xa0\x80", R + R + R},          // surrogate
      {"\xf4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\x80\x80", R + R},                  // stray continuations
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.expect);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(c.in)));
    // Input is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.expect);
  }
}

}  // namespace
}  // namespace quarrow::scanner
