// The report: exact bytes for a small tree, the largest-directories table,
// the text forms, and the export command's refusals and files.
#include <clocale>
#include <locale>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include "commands/export.h"
#include "report/report.h"
#include "support.h"

namespace {

using namespace qtest;
using quarrow::scanner::SharedTree;
namespace rp = quarrow::report;

// Fixed time that makes every file name and "generated" line repeatable. Its first six values give
// the stamp 20261213-210507, which the tests below spell out in the names they look for.
const quarrow::base::logging::DateTime kWhen{2026, 12, 13, 21, 5, 7, 42, 3600};

// Reads in binary so that CR, LF and stray bytes reach the comparison as they are on disk. A file
// that cannot be opened reads as "", so a missing fixture shows up as a mismatch against the bytes
// that were produced, not as an error of its own.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string fixture(const std::string& name) {
  return slurp(std::string(QUARROW_SOURCE_DIR) + "/tests/fixtures/report/" + name);
}

// /data with a denied grandchild, a folder still in progress, a timed-out
// one and a mount point not entered; names that need CSV quoting and HTML
// escaping. Sparse files make the two sizes differ.
std::shared_ptr<SharedTree> small_tree() {
  // Node 0 is the root, and create() returns the index that later calls use as parent or target.
  // record() takes {size, disk size, files}, then denied, then timed out. The node `q"uote` gets
  // no record() and is thereby the folder still in progress.
  auto shared = std::make_shared<SharedTree>("/data");
  auto& t = shared->tree;
  auto ab = t.create("a,b", 0);
  t.create("q\"uote", 0);
  auto slow = t.create("slow", 0);
  auto mnt = t.create("mnt", 0);
  auto deep = t.create("deep <x>", ab);
  t.record(deep, {4096, 4096, 0}, true, false);
  // The sparse case: 1048576 bytes of size, but only 8192 on disk. A report that mixed up the two
  // columns would differ from the fixtures here.
  t.record(ab, {1 << 20, 8192, 1}, false, false);
  t.record(slow, {4096, 4096, 0}, false, true);
  t.record_mount(mnt, "nfs");
  t.record(0, {5596, 12288, 2}, false, false);
  return shared;
}

// Takes the CSV in memory and never fails, so a test that uses it sees the writer's formatting
// alone. It appends because the writer may hand over its text in several pieces.
class StringSink : public rp::CsvSink {
 public:
  std::string text;
  quarrow::Result<void> write(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
};

TEST(Report, SmallTreeBytesMatchTheExpectedFiles) {
  auto shared = small_tree();
  const auto& t = shared->tree;
  auto summary = rp::summarize(t);
  auto rows = rp::top_dirs(t, rp::TOP_DIRS);
  EXPECT_EQ(rp::build_html(summary, rows, rp::Lang::En, rp::generated_text(kWhen)),
            fixture("small_en.html"));
  // "de" is no language the report knows, and lang_from() turns whatever is not "en" into Zh;
  // hence the Chinese fixture.
  EXPECT_EQ(rp::build_html(summary, rows, rp::lang_from("de"), rp::generated_text(kWhen)),
            fixture("small_zh.html"));
  StringSink csv;
  EXPECT_TRUE(rp::write_csv(t, csv));
  EXPECT_EQ(csv.text, fixture("small.csv"));
}

TEST(Report, ExportWritesBothFilesIntoDocuments) {
  TempDir docs;
  quarrow::commands::TreeState trees;
  // The 3 is the tree's epoch. The request below must name the same number, or the export is
  // refused before it writes.
  trees.current.emplace(3, small_tree());
  auto out = as_call(quarrow::commands::export_report(trees, 3, "en", docs.path(), kWhen));
  ASSERT_TRUE(out.ok) << out.value.dump();
  // The reply is the path of the HTML file; the CSV lies beside it under the same stem.
  EXPECT_EQ(out.value, docs / "Quarrow-Report-20261213-210507.html");
  EXPECT_EQ(slurp(docs / "Quarrow-Report-20261213-210507.html"), fixture("small_en.html"));
  EXPECT_EQ(slurp(docs / "Quarrow-Report-20261213-210507.csv"), fixture("small.csv"));

  // Same second, other language: the same two names, replaced.
  ASSERT_TRUE(as_call(quarrow::commands::export_report(trees, 3, "zh", docs.path(), kWhen)).ok);
  EXPECT_EQ(slurp(docs / "Quarrow-Report-20261213-210507.html"), fixture("small_zh.html"));
  // Counts the folder's entries: still two after the second export, so nothing was written under
  // another name and no helper file stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(docs.path()), {}), 2);
}

TEST(Report, RefusalsComeBeforeAnyFileIsCreated) {
  TempDir docs;
  quarrow::commands::TreeState trees;
  auto none = as_call(quarrow::commands::export_report(trees, 1, "en", docs.path(), kWhen));
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "尚无扫描树（未开始扫描）");
  trees.current.emplace(2, small_tree());
  // The tree held is of epoch 2 and the request asks for 1, so a page that still shows an older
  // scan cannot export the newer one by mistake.
  auto old = as_call(quarrow::commands::export_report(trees, 1, "en", docs.path(), kWhen));
  EXPECT_EQ(old.value, "代次不匹配: 请求 1 当前 2");
  // Must stand before the blocker file is made, which would itself fill the folder.
  EXPECT_TRUE(std::filesystem::is_empty(docs.path()));

  // A documents path that cannot become a folder: the CSV cannot be made.
  const auto blocker = docs.file("a file", 1);
  // Epoch 2 matches this time, so the call gets past both refusals and fails at the file system: a
  // regular file stands where the folder should be.
  auto nowhere = as_call(quarrow::commands::export_report(trees, 2, "en", blocker, kWhen));
  // The failure names the file it could not make, and why.
  EXPECT_EQ(nowhere.value,
            "创建 CSV 失败: " + blocker + "/Quarrow-Report-20261213-210507.csv: Not a directory");
}

// A fresh account has no Documents folder until something makes one.
TEST(Report, MissingDocumentsFolderIsCreated) {
  TempDir home;
  quarrow::commands::TreeState trees;
  trees.current.emplace(1, small_tree());
  // The umask belongs to the whole process and decides the mode of new folders: 0777 without 022
  // is the 0755 expected below. It is put back before the first ASSERT, since a failing ASSERT
  // leaves the test at once and would pass the changed mask on to later tests.
  const mode_t mask = ::umask(022);
  auto out = as_call(
      quarrow::commands::export_report(trees, 1, "en", home / "My Documents/reports", kWhen));
  ::umask(mask);
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(slurp(home / "My Documents/reports/Quarrow-Report-20261213-210507.csv"),
            fixture("small.csv"));
  for (const char* dir : {"My Documents", "My Documents/reports"}) {
    struct stat st {};
    ASSERT_EQ(::stat((home / dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
  }
}

// GTK sets the process locale from the desktop; a German one writes "1,5"
// through printf and "3.548" through a stream. Both the C and the C++ locale
// are switched here, and the bytes must not move.
class CommaDecimalLocale {
 public:
  CommaDecimalLocale() {
    // std::locale throws when the system lacks the named locale; ok_ then stays false and the test
    // can say so. Making a named locale global also sets the C locale, so this one call switches
    // both.
    try {
      std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
      ok_ = false;
      return;
    }
    // Asks the C side whether the comma really is in force; without it the test would pass and
    // prove nothing.
    ok_ = std::string(std::localeconv()->decimal_point) == ",";
  }
  // Goes back to the classic "C" locale, not to whichever one was set before. It also runs when an
  // ASSERT ends the test early.
  ~CommaDecimalLocale() { std::locale::global(std::locale::classic()); }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

TEST(Report, BytesDoNotDependOnTheNumberLocale) {
  CommaDecimalLocale german;
  ASSERT_TRUE(german.ok()) << "the de_DE.UTF-8 locale is not installed (tools/deps.sh generates "
                              "it); this test must run under a comma-decimal locale";
  EXPECT_EQ(rp::size_text(1536), "1.5 KB");
  // TB is the largest unit, so 5 << 50 bytes become 5120 TB. Four digits before the point are also
  // what a German stream would group as "5.120".
  EXPECT_EQ(rp::size_text(5ull << 50), "5120.0 TB");
  EXPECT_EQ(quarrow::base::format("{} {} {}", uint64_t{1234567}, 1.5, -42), "1234567 1.5 -42")
      << "log lines and error texts";
  TempDir docs;
  quarrow::commands::TreeState trees;
  trees.current.emplace(1, small_tree());
  auto out = as_call(quarrow::commands::export_report(trees, 1, "en", docs.path(), kWhen));
  ASSERT_TRUE(out.ok) << out.value.dump();
  EXPECT_EQ(slurp(docs / "Quarrow-Report-20261213-210507.html"), fixture("small_en.html"));
  EXPECT_EQ(slurp(docs / "Quarrow-Report-20261213-210507.csv"), fixture("small.csv"));
}

TEST(Report, FullDiskIsAnErrorNotASilentlyShortCsv) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir docs;
  // The link bears the very name the export will choose for kWhen. Opening it succeeds, and the
  // device then refuses the data with "No space left on device", so the error has to be noticed at
  // the writing stage.
  std::filesystem::create_symlink("/dev/full", docs / "Quarrow-Report-20261213-210507.csv");
  quarrow::commands::TreeState trees;
  trees.current.emplace(1, small_tree());
  auto out = as_call(quarrow::commands::export_report(trees, 1, "en", docs.path(), kWhen));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.value, "写入 CSV 失败: " + docs / "Quarrow-Report-20261213-210507.csv" +
                           ": No space left on device");
  // The CSV is written first and its failure ends the export, so no HTML appears without its
  // table.
  EXPECT_FALSE(std::filesystem::exists(docs / "Quarrow-Report-20261213-210507.html"));
}

TEST(Report, HtmlWriteFailureKeepsTheCompleteCsv) {
  TempDir docs;
  // A folder in the HTML file's place makes that file impossible to open for writing, while the
  // CSV before it goes through.
  std::filesystem::create_directory(docs / "Quarrow-Report-20261213-210507.html");
  quarrow::commands::TreeState trees;
  trees.current.emplace(1, small_tree());
  auto out = as_call(quarrow::commands::export_report(trees, 1, "en", docs.path(), kWhen));
  EXPECT_EQ(out.value,
            "写入 HTML 失败: " + docs / "Quarrow-Report-20261213-210507.html" + ": Is a directory");
  EXPECT_EQ(slurp(docs / "Quarrow-Report-20261213-210507.csv"), fixture("small.csv"));
}

TEST(Report, RootOnlyTree) {
  SharedTree shared("/only/");
  shared.tree.record(0, {5, 4096, 1}, true, false);  // a denied root is not counted
  auto summary = rp::summarize(shared.tree);
  // The root counts neither as a directory nor as a denied one, and it is missing from the largest
  // table too; only the CSV lists it.
  EXPECT_EQ(summary.dirs, 0u);
  EXPECT_EQ(summary.denied, 0u);
  EXPECT_TRUE(summary.unreadable.empty());
  auto rows = rp::top_dirs(shared.tree, rp::TOP_DIRS);
  EXPECT_TRUE(rows.empty());
  auto html = rp::build_html(summary, rows, rp::Lang::En, "x");
  EXPECT_NE(html.find("<h2>Top 0 directories</h2>"), std::string::npos);
  EXPECT_EQ(html.find("Denied directories"), std::string::npos);
  EXPECT_NE(html.find("<th>Status</th></tr></table>"), std::string::npos) << "empty tables";
  EXPECT_EQ(html.find("could not be read"), std::string::npos);
  StringSink csv;
  ASSERT_TRUE(rp::write_csv(shared.tree, csv));
  // The root keeps its trailing slash as given. Size 5 comes second and the 4096 on disk second to
  // last; the comma at the end is the empty mount field.
  EXPECT_EQ(csv.text,
            "path,size_bytes,files,dirs,done,denied,timed_out,disk_bytes,mount\n"
            "/only/,5,1,0,true,true,false,4096,\n");
}

TEST(Report, LargestTableKeepsFiveHundredWithItsTieRules) {
  SharedTree shared("/r");
  auto& t = shared.tree;
  // 600 folders: sizes 0..599 under two parents, plus ties at the cut-off.
  auto p1 = t.create("p1", 0);
  auto p2 = t.create("p2", 0);
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", i);
    // Sizes run from 1000 to 1299, each once under p1 and once under p2. The p1 copy is created
    // first and so has the lower index, which the tie checks below depend on.
    const uint64_t size = 1000 + static_cast<uint64_t>(i);
    t.record(t.create(name, p1), {size, size, 1}, false, false);
    t.record(t.create(name, p2), {size, size, 1}, false, false);
  }
  auto rows = rp::top_dirs(t, 500);
  ASSERT_EQ(rows.size(), 500u);
  EXPECT_EQ(rows[0].path, "/r/p1");  // the parents hold everything below them
  EXPECT_EQ(rows[1].path, "/r/p2");
  EXPECT_EQ(rows[2].path, "/r/p1/d299");
  EXPECT_EQ(rows[3].path, "/r/p2/d299");
  // Rows go by size downwards and, at equal size, by path upwards.
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_TRUE(rows[i - 1].size > rows[i].size ||
                (rows[i - 1].size == rows[i].size && rows[i - 1].path < rows[i].path))
        << i;
  }
  // 2 parents + 498 leaves: sizes 1299 down to 1051, both copies each.
  EXPECT_EQ(rows.back().size, 1051u);
  EXPECT_EQ(rows.back().path, "/r/p2/d051");

  // With an odd cut inside a tie, earlier nodes stay, and of the kept ones
  // the smallest path went first.
  auto odd = rp::top_dirs(t, 3);
  // Two slots go to the parents and one is left for the two 1299s. p2/d299 comes later and is only
  // equal, not larger, so it does not push out p1/d299.
  ASSERT_EQ(odd.size(), 3u);
  EXPECT_EQ(odd[2].path, "/r/p1/d299");
  // Five slots for p1, p2, the two 1299s and the two 1298s: the later p2/d298
  // gets in by beating a 1297, then p2/d299 evicts the smaller-path p1/d298.
  auto ties = rp::top_dirs(t, 4 + 1);
  std::vector<std::string> tie_paths;
  for (const auto& r : ties) tie_paths.push_back(r.path);
  EXPECT_EQ(tie_paths,
            (std::vector<std::string>{"/r/p1", "/r/p2", "/r/p1/d299", "/r/p2/d299", "/r/p2/d298"}));

  SharedTree ten("/t");
  for (int i = 0; i < 10; ++i) {
    const auto size = static_cast<uint64_t>(i % 3);
    // Names are given backwards, j with size 0, i with 1, h with 2, g with 0 and so on. Creation
    // order is thus the reverse of path order, and the sorted result cannot come from the order of
    // the nodes.
    ten.tree.record(ten.tree.create(std::string(1, static_cast<char>('j' - i)), 0), {size, size, 0},
                    false, false);
  }
  auto few = rp::top_dirs(ten.tree, 500);
  ASSERT_EQ(few.size(), 10u);
  std::vector<std::string> order;
  // substr(3) cuts off "/t/", which leaves the one-letter name, followed by its size: "b2".
  for (const auto& r : few) order.push_back(r.path.substr(3) + std::to_string(r.size));
  EXPECT_EQ(order,
            (std::vector<std::string>{"b2", "e2", "h2", "c1", "f1", "i1", "a0", "d0", "g0", "j0"}));
}

TEST(Report, TextForms) {
  struct S {
    uint64_t bytes;
    const char* text;
  };
  // The unit is chosen before rounding: 1048575 is one byte short of a MB, so it stays in KB and
  // 1023.999 rounds to "1024.0 KB".
  for (auto c : {S{0, "0 B"}, S{512, "512 B"}, S{1023, "1023 B"}, S{1024, "1.0 KB"},
                 S{1536, "1.5 KB"}, S{1048575, "1024.0 KB"}, S{1048576, "1.0 MB"},
                 S{5ull << 30, "5.0 GB"}, S{5ull << 50, "5120.0 TB"}}) {
    EXPECT_EQ(rp::size_text(c.bytes), c.text) << c.bytes;
  }
  struct T {
    const char* in;
    const char* csv;
    const char* html;
  };
  // A comma, quote, LF or CR puts a CSV field in quotes, with inner quotes doubled. html_esc()
  // leaves the single quote alone, so its result must not go into a single-quoted attribute.
  for (auto c : {T{"plain", "plain", "plain"}, T{"a,b", "\"a,b\"", "a,b"},
                 T{"say \"hi\"", "\"say \"\"hi\"\"\"", "say &quot;hi&quot;"},
                 T{"two\nlines", "\"two\nlines\"", "two\nlines"}, T{"cr\r", "\"cr\r\"", "cr\r"},
                 T{"<&>'", "<&>'", "&lt;&amp;&gt;'"}}) {
    EXPECT_EQ(rp::csv_field(c.in), c.csv) << c.in;
    EXPECT_EQ(rp::html_esc(c.in), c.html) << c.in;
  }
  EXPECT_EQ(rp::file_stamp(kWhen), "20261213-210507");
  EXPECT_EQ(rp::file_stamp({2026, 1, 2, 3, 4, 5, 0, 0}), "20260102-030405");
  // A year that cannot make a proper stamp gives the fixed word "export" instead.
  EXPECT_EQ(rp::file_stamp({-5, 1, 2, 3, 4, 5, 0, 0}), "export");
  EXPECT_EQ(rp::generated_text({2026, 1, 2, 3, 4, 5, 0, 0}), "2026-01-02 03:04:05");
  EXPECT_EQ(rp::lang_from("en"), rp::Lang::En);
  // The match is exact, so "EN" in capitals is not English.
  for (auto other : {"zh", "de", "EN", ""}) EXPECT_EQ(rp::lang_from(other), rp::Lang::Zh) << other;
}

TEST(Report, CsvPathsAgreeWithTheTreesOwnPaths) {
  // With "/" as root, joining by a plain slash would give "//a"; comparing with path_of() catches
  // that.
  SharedTree shared("/");
  auto& t = shared.tree;
  auto a = t.create("a", 0);
  auto b = t.create("b", a);
  t.create("c", b);
  t.create("z", 0);
  StringSink csv;
  ASSERT_TRUE(rp::write_csv(t, csv));
  std::string expect = "path,size_bytes,files,dirs,done,denied,timed_out,disk_bytes,mount\n";
  // Indexes follow creation: root, a, b, c, z. Nothing was recorded, so each row is zeros and not
  // done.
  for (quarrow::scanner::NodeIdx i : {0u, 1u, 2u, 3u, 4u}) {
    expect += t.path_of(i) + ",0,0,0,false,false,false,0,\n";
  }
  EXPECT_EQ(csv.text, expect);
}

TEST(ExportCommand, GoesThroughTheDispatcher) {
  TempDir tmp;
  tmp.file("r/x,y/f", 3);
  Harness h;
  // No documents folder is set yet, and that is reported ahead of the missing tree.
  auto noDocs = h("export_scan_report", {{"epoch", 1}, {"lang", "en"}});
  EXPECT_EQ(noDocs.value, "无法定位文档目录: no documents here");

  h.app->documents = tmp.mkdir("Documents");
  EXPECT_EQ(h("export_scan_report", {{"epoch", 1}, {"lang", "en"}}).value,
            "尚无扫描树（未开始扫描）");
  uint64_t epoch = h.scan(tmp / "r");
  auto r = h("export_scan_report", {{"epoch", epoch}, {"lang", "en"}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  std::string html = r.value;
  // The stamp comes from the real clock here, so only the beginning of the path can be compared.
  EXPECT_EQ(html.rfind(tmp / "Documents/Quarrow-Report-", 0), 0u);
  // Swaps the five characters of ".html" for ".csv" to reach the sister file.
  auto csv = slurp(html.substr(0, html.size() - 5) + ".csv");
  struct stat folder {
  }, file{};
  ASSERT_EQ(::stat((tmp / "r/x,y").c_str(), &folder), 0);
  ASSERT_EQ(::stat((tmp / "r/x,y/f").c_str(), &file), 0);
  // The folder's own entry and its 3-byte file, in both sizes.
  EXPECT_NE(csv.find("\"" + tmp / "r/x,y" + "\"," + std::to_string(folder.st_size + 3) +
                     ",1,0,true,false,false," +
                     std::to_string((folder.st_blocks + file.st_blocks) * 512) + ",\n"),
            std::string::npos)
      << csv;
  EXPECT_NE(slurp(html).find("Quarrow Scan Report"), std::string::npos);
}

// The window's advice reaches the report's Status column for the rows the
// page was told about, escaped; a state is a word, never markup.
TEST(ExportCommand, ThePagesAdviceFillsTheStatusColumn) {
  TempDir tmp;
  tmp.file("r/cache/f", 3000);
  tmp.file("r/keep/g", 100);
  Harness h;
  h.app->documents = tmp.mkdir("Documents");
  const uint64_t epoch = h.scan(tmp / "r");
  auto rows = h("report_rows", {{"epoch", epoch}, {"by", "disk"}});
  ASSERT_TRUE(rows.ok) << rows.value.dump();
  EXPECT_EQ(rows.value["paths"], json::array({tmp / "r/cache", tmp / "r/keep"}));
  // Three kinds of advice: an ordinary one, one whose state tries to break out of the class
  // attribute, and one for a path outside the report that is not even an object. The last must not
  // make the export fail.
  json verdicts = {
      {tmp / "r/cache", {{"state", "green"}, {"text", "Safe to clean <caches>"}}},
      {tmp / "r/keep", {{"state", "red\" onload=\"x"}, {"text", "Keep"}}},
      {tmp / "r/elsewhere", "not an object"},
  };
  auto r = h("export_scan_report",
             {{"epoch", epoch}, {"lang", "en"}, {"by", "bytes"}, {"verdicts", verdicts}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  const std::string html = slurp(r.value.get<std::string>());
  EXPECT_NE(html.find("<span class=\"v-green\">Safe to clean &lt;caches&gt;</span>"),
            std::string::npos);
  // Quotes, space and equals sign are dropped from the state, so `red" onload="x` ends up as the
  // single class name v-redonloadx.
  EXPECT_NE(html.find("<span class=\"v-redonloadx\">Keep</span>"), std::string::npos);
  EXPECT_EQ(html.find("onload=\""), std::string::npos);
  // Ordered by the chosen size, each with its share bar.
  EXPECT_LT(html.find(tmp / "r/cache"), html.find(tmp / "r/keep"));
  EXPECT_NE(html.find("<span class=\"bar\"><i style=\"width:"), std::string::npos);
}

}  // namespace
