// The pieces of moving to the Trash that need no disk: where a path of the
// page lies against the scan root, and reading a trashinfo. The moves
// themselves are tested through quarrow-host, whose HOME and Trash are
// private to each test.
#include "commands/trash.h"
#include "report/report.h"
#include "support.h"

namespace {

using namespace qtest;
using quarrow::commands::parse_trashinfo;
using quarrow::commands::place_below;
using quarrow::commands::Placed;

// Matching goes by whole components: "/r/ab" begins with the string "/r/a" yet is Outside. Root
// and Outside both come with an empty `names`, so only `where` tells them apart.
TEST(TrashPath, ComponentsBelowTheRootNotStringPrefixes) {
  struct Case {
    const char* root;
    std::string path;
    Placed::Where where;
    std::vector<std::string> names;
  };
  // Slashes at the end of the root are tolerated, but the path below it is refused rather than
  // normalized: "..", ".", an empty component, a trailing slash after a name, an embedded NUL and
  // a relative path all give Outside. The NUL row passes its length, 8, because a plain literal
  // would stop at "/r/a/x" and be Inside.
  const Case cases[] = {
      {"/r/a", "/r/a/x", Placed::Inside, {"x"}},
      {"/r/a", "/r/a/x/y z", Placed::Inside, {"x", "y z"}},
      {"/r/a", "/r/ab", Placed::Outside, {}},
      {"/r/a", "/r/ab/x", Placed::Outside, {}},
      {"/r/a", "/r", Placed::Outside, {}},
      {"/r/a", "/r/a", Placed::Root, {}},
      {"/r/a", "/r/a/", Placed::Root, {}},
      {"/r/a/", "/r/a/x", Placed::Inside, {"x"}},
      {"/r/a//", "/r/a//x/y", Placed::Inside, {"x", "y"}},  // below a node's own path
      {"/", "/x", Placed::Inside, {"x"}},
      {"/", "/", Placed::Root, {}},
      {"/r/a", "/r/a/../b", Placed::Outside, {}},
      {"/r/a", "/r/a/./x", Placed::Outside, {}},
      {"/r/a", "/r/a/x//y", Placed::Outside, {}},
      {"/r/a", "/r/a/x/", Placed::Outside, {}},
      {"/r/a", std::string("/r/a/x\0y", 8), Placed::Outside, {}},
      {"/r/a", "r/a/x", Placed::Outside, {}},
      {"/r/a", "/r/a/\xEF\xBF\xBD\n,<\"", Placed::Inside, {"\xEF\xBF\xBD\n,<\""}},
  };
  for (const auto& c : cases) {
    auto p = place_below(c.root, c.path);
    EXPECT_EQ(p.where, c.where) << c.root << " | " << c.path;
    EXPECT_EQ(p.names, c.names) << c.root << " | " << c.path;
  }
}

// Escapes decode to raw bytes, so %FF becomes the single byte 0xFF and %0A a newline, while the
// incomplete "%2" at the end of a value stays as written. The two keys may come in either order,
// but only under [Trash Info].
TEST(TrashInfoFile, PathIsDecodedAndBothKeysAreNeeded) {
  struct Case {
    const char* label;
    std::string text;
    // The path, then the deletion date as unparsed text; nullopt where the text must be refused.
    std::optional<std::pair<std::string, std::string>> expect;
  };
  const Case cases[] = {
      {"as GIO writes it",
       "[Trash Info]\nPath=/r/a%20b/%FF%0Ax\nDeletionDate=2026-12-15T11:33:19\n",
       std::pair<std::string, std::string>{"/r/a b/\xff\nx", "2026-12-15T11:33:19"}},
      {"relative, CRLF, a comment",
       "# note\r\n[Trash Info]\r\nDeletionDate=2026-01-01T00:00:00\r\nPath=dir/f%2\r\n",
       std::pair<std::string, std::string>{"dir/f%2", "2026-01-01T00:00:00"}},
      {"keys of another group", "[Other]\nPath=/x\nDeletionDate=d\n", std::nullopt},
      {"no date", "[Trash Info]\nPath=/x\n", std::nullopt},
      {"no group", "Path=/x\nDeletionDate=d\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_trashinfo(c.text);
    // Fatal, because the lines below dereference both optionals. Once the two agree, testing `got`
    // alone is enough to skip the refused rows.
    ASSERT_EQ(got.has_value(), c.expect.has_value()) << c.label;
    if (!got) continue;
    EXPECT_EQ(got->path, c.expect->first) << c.label;
    EXPECT_EQ(got->deleted, c.expect->second) << c.label;
  }
}

// A report exported after a folder left the tree counts none of its nodes.
TEST(TrashReport, AFolderThatLeftIsNotCounted) {
  // Node 0 is the root "/r", and `b` lies inside `a`. Only `b` is recorded as unreadable.
  quarrow::scanner::ScanTree t("/r");
  auto a = t.create("a", 0);
  auto b = t.create("b", a);
  auto c = t.create("c", 0);
  t.record(0, {}, false, false);
  t.record(a, {}, false, false);
  t.record(b, {}, true, false);
  t.record(c, {}, false, false);
  // The baseline before the detach: a, b and c make 3, as the root is not counted. Without it, the
  // zeros below could pass on a tree that never held the unreadable folder.
  ASSERT_EQ(quarrow::report::summarize(t).dirs, 3u);
  ASSERT_EQ(quarrow::report::summarize(t).unreadable.size(), 1u);
  // Detaching `a` takes `b` along, so dirs falls from 3 to 1 and the one unreadable folder goes
  // too.
  t.detach(a);
  auto s = quarrow::report::summarize(t);
  EXPECT_EQ(s.dirs, 1u);
  EXPECT_EQ(s.denied, 0u);
  EXPECT_TRUE(s.unreadable.empty());
  ASSERT_EQ(s.top_level.size(), 1u);
  EXPECT_EQ(s.top_level[0].path, "/r/c");
}

}  // namespace
