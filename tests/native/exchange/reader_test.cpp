// The reader against hand-written exports: what real files need tolerated,
// and what a damaged file must be refused with.
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/import.h"
#include "exchange/reader.h"
#include "exchange/writer.h"
#include "support.h"

namespace quarrow::exchange {
namespace {

using testing::Collector;

// Hands back the Result unchecked, so that tests of damaged text can look at the error themselves.
Result<Header> read_text(const std::string& text, Collector& c) {
  auto in = Input::from_bytes(text);
  return read_export(*in, c);
}

// A failed read is recorded as a test failure and gives zero totals, so the caller's comparisons
// still run without touching a missing value.
Totals totals_of(const std::string& text) {
  auto in = Input::from_bytes(text);
  auto t = count_export(*in);
  EXPECT_TRUE(t.ok()) << t.error();
  return t.ok() ? t.value() : Totals{};
}

// Compresses in a single deflate call, which works only because the output buffer is sized for the
// worst case beforehand.
std::string gzip(const std::string& s) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound depends on the stream's settings, so it has to follow deflateInit2.
  std::string out(deflateBound(&z, s.size()) + 64, '\0');
  // zlib declares next_in without const by default; deflate only reads from it.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END means that all input was taken and the trailer written. Z_OK here would mean the
  // buffer was too small.
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstd(const std::string& s) {
  std::string out(ZSTD_compressBound(s.size()), '\0');
  const size_t n = ZSTD_compress(out.data(), out.size(), s.data(), s.size(), 3);
  // ZSTD_compress returns either a size or an error code in the same size_t, so it is checked
  // before being used as a length.
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

// ncdu 1.18's own words for a small tree (hard link, link, fifo, an
// unreadable folder, another file system).
const std::string NCDU =
    "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1797565758},\n"
    "[{\"name\":\"/tmp/t\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
    "{\"name\":\"hl2\",\"asize\":3,\"dsize\":4096,\"ino\":7,\"hlnkc\":true,\"nlink\":2},\n"
    "[{\"name\":\"locked\",\"asize\":4096,\"dsize\":4096,\"read_error\":true}],\n"
    "{\"name\":\"fifo\",\"notreg\":true},\n"
    "{\"name\":\"link\",\"asize\":5,\"notreg\":true},\n"
    "[{\"name\":\"sub\",\"asize\":4096,\"dsize\":4096},\n"
    "{\"name\":\"big\",\"asize\":5000,\"dsize\":8192}],\n"
    "[{\"name\":\"mnt\",\"dev\":40,\"excluded\":\"othfs\"}],\n"
    "{\"name\":\"hl1\",\"asize\":3,\"dsize\":4096,\"ino\":7,\"hlnkc\":true,\"nlink\":2}]]";

TEST(Reader, CountsAsAScanDoes) {
  const Totals t = totals_of(NCDU);
  // root + locked + sub + big + link + one of the two names: the other name
  // and the excluded mount count nothing.
  EXPECT_EQ(t.bytes, 4096u + 3 + 4096 + 5 + 4096 + 5000);
  // Four times 4096 for the root, the hard-linked file once, locked and sub, then 8192 for big:
  // 24576. The link and the fifo carry no dsize and add nothing.
  EXPECT_EQ(t.disk, 4096u + 4096 + 4096 + 4096 + 8192);
  // Both names of the hard link count as files although their sizes count once. The root and the
  // excluded mount are not among the dirs.
  EXPECT_EQ(t.files, 5u);  // hl2, fifo, link, big, hl1
  EXPECT_EQ(t.dirs, 2u);   // locked, sub
  EXPECT_EQ(t.unreadable, 1u);
  EXPECT_EQ(t.mounts, 1u);
}

TEST(Reader, GzipZstdAndPlainReadAlike) {
  const Totals plain = totals_of(NCDU);
  // The third input is two gzip members end to end, the second one empty. The format allows this,
  // so the reader must not trip over what follows the first member's end.
  for (const std::string& packed : {gzip(NCDU), zstd(NCDU), gzip(NCDU) + gzip("")}) {
    auto in = Input::from_bytes(packed);
    auto t = count_export(*in);
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t.value().bytes, plain.bytes);
    EXPECT_EQ(t.value().files, plain.files);
  }
  // A compressed file cut short says so, not that the JSON is short.
  const std::string cut = zstd(NCDU).substr(0, 40);
  // Forty bytes still hold zstd's magic number, so the text is recognizable as compressed even
  // though its data is incomplete.
  auto in = Input::from_bytes(cut);
  auto t = count_export(*in);
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().find("解压"), std::string::npos) << t.error();
}

TEST(Reader, ToleratesWhatRealFilesHold) {
  struct Case {
    const char* what;
    std::string entries;  // after the root's info
    std::string path;
    // In the order of Seen's fields: asize, dsize, folder, hlnkc, read_error, notreg, excluded.
    // Rows with {} expect a plain file with no sizes or flags.
    testing::Seen want;
  };
  const std::vector<Case> cases = {
      {"ncdu 1.18's othfs",
       "[{\"name\":\"m\",\"excluded\":\"othfs\"}]",
       "m",
       {0, 0, true, false, false, false, Excluded::otherfs}},
      {"the documented otherfs",
       "{\"name\":\"m\",\"excluded\":\"otherfs\"}",
       "m",
       {0, 0, false, false, false, false, Excluded::otherfs}},
      {"kernfs",
       "[{\"name\":\"k\",\"excluded\":\"kernfs\"}]",
       "k",
       {0, 0, true, false, false, false, Excluded::kernfs}},
      {"frmlnk",
       "{\"name\":\"f\",\"excluded\":\"frmlnk\"}",
       "f",
       {0, 0, false, false, false, false, Excluded::frmlnk}},
      {"pattern",
       "{\"name\":\"p\",\"excluded\":\"pattern\"}",
       "p",
       {0, 0, false, false, false, false, Excluded::pattern}},
      {"gdu's folder without sizes",
       "[{\"name\":\"g\",\"mtime\":1797565767}]",
       "g",
       {0, 0, true, false, false, false, Excluded::none}},
      {"unknown fields of every shape",
       "{\"name\":\"u\",\"x\":{\"a\":[1,-2.5e3,{\"b\":\"]}\"}],\"c\":null},\"asize\":9,"
       "\"uid\":0,\"mode\":33188,\"y\":[],\"z\":{}}",
       "u",
       {9, 0, false, false, false, false, Excluded::none}},
      {"extended mode's fields",
       "{\"name\":\"e\",\"asize\":1,\"mtime\":1,\"uid\":1,\"gid\":1}",
       "e",
       {1, 0, false, false, false, false, Excluded::none}},
      {"white space anywhere",
       " { \"name\" : \"w\" , \"dsize\" : 512 , \"notreg\" : true } ",
       "w",
       {0, 512, false, false, false, true, Excluded::none}},
      {"raw bytes that are not UTF-8", "{\"name\":\"bad\xff\xfe name\"}", "bad\xff\xfe name", {}},
      {"escapes",
       "{\"name\":\"a\\\"b\\\\c\\/d\\n\\t\\u00e9\\u0001\"}",
       "a\"b\\c/d\n\t\xc3\xa9\x01",
       {}},
      {"a surrogate pair", "{\"name\":\"\\ud83d\\ude00\"}", "\xf0\x9f\x98\x80", {}},
      {"a lone surrogate kept", "{\"name\":\"\\ud800x\"}", "\xed\xa0\x80x", {}},
  };
  for (const auto& c : cases) {
    Collector col;
    // Each row's entry becomes the only child of the root "/r", so its path in the collector's map
    // is just its name.
    const std::string text = "[1,2,{\"progname\":\"t\"},[{\"name\":\"/r\"}," + c.entries + "]]";
    auto r = read_text(text, col);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    // Must come before the lookup below: operator[] would insert a default Seen for a missing
    // path, and that equals what the {} rows expect.
    ASSERT_TRUE(col.entries.count(c.path)) << c.what;
    EXPECT_EQ(col.entries[c.path], c.want) << c.what;
  }
}

TEST(Reader, GdusHardLinksCountAsWritten) {
  // gdu writes no ino on a hard-linked file's first name: the export cannot
  // tell the names share one file, so by ncdu's rule it counts twice.
  const Totals t = totals_of(
      "[1,2,{\"progname\":\"gdu\"},[{\"name\":\"/r\",\"mtime\":1},"
      "{\"name\":\"a\",\"asize\":3,\"dsize\":4096},"
      "{\"name\":\"b\",\"asize\":3,\"dsize\":4096,\"ino\":9,\"hlnkc\":true},"
      "{\"name\":\"c\",\"asize\":3,\"dsize\":4096,\"ino\":9,\"hlnkc\":true}]]");
  // `a` counts 3, and `b` and `c`, which share ino 9 and are flagged hlnkc, count 3 together. The
  // disk figure is likewise twice 4096, while all three names count as files.
  EXPECT_EQ(t.bytes, 6u);
  EXPECT_EQ(t.disk, 8192u);
  EXPECT_EQ(t.files, 3u);
}

TEST(Reader, DeviceIsInheritedFromTheFolder) {
  Collector c;
  auto r = read_text(
      "[1,0,{},[{\"name\":\"/r\",\"dev\":5},{\"name\":\"a\"},[{\"name\":\"m\",\"dev\":6},"
      "{\"name\":\"b\"}],{\"name\":\"c\"}]]",
      c);
  ASSERT_TRUE(r.ok()) << r.error();
  // In file order: /r has 5, a inherits it, m sets 6, b inherits that from m, and c is back to 5
  // because m has been closed.
  EXPECT_EQ(c.devs, (std::vector<uint64_t>{5, 5, 6, 6, 5}));
}

TEST(Reader, HeaderIsRead) {
  Collector c;
  auto r = read_text(NCDU, c);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().progname, "ncdu");
  EXPECT_EQ(r.value().progver, "1.18");
  // The timestamp is optional; falling back to 0 makes a header without one fail the comparison
  // instead of reading an empty value.
  EXPECT_EQ(r.value().timestamp.value_or(0), 1797565758);
  EXPECT_EQ(r.value().minor, 2u);
}

// An input that makes its bytes as they are read: a 100 MB name or 100,000
// levels without holding them.
class Generated final : public Input {
 public:
  Generated(std::string head, char fill, uint64_t count, std::string tail)
      : head_(std::move(head)), fill_(fill), count_(count), tail_(std::move(tail)) {}
  // Treats head, `count_` copies of `fill_`, and tail as one long stream in which `at_` is the
  // position. A call returns less than `n` only when the stream ends, and 0 from then on.
  Result<size_t> read(char* buf, size_t n) override {
    size_t k = 0;
    while (k < n) {
      if (at_ < head_.size()) {
        buf[k++] = head_[at_++];
      } else if (at_ < head_.size() + count_) {
        // Limited by both the room left in `buf` and the fill bytes left. The minimum is taken in
        // 64 bits, and the cast loses nothing since the result is at most `n`.
        const size_t run =
            static_cast<size_t>(std::min<uint64_t>(n - k, head_.size() + count_ - at_));
        std::memset(buf + k, fill_, run);
        k += run;
        at_ += run;
      } else if (at_ < head_.size() + count_ + tail_.size()) {
        buf[k++] = tail_[at_ - head_.size() - count_];
        ++at_;
      } else {
        break;
      }
    }
    read_ += k;
    return k;
  }
  uint64_t raw_read() const override { return read_; }
  uint64_t total() const override { return 0; }
  uint64_t produced() const { return read_; }

 private:
  std::string head_;
  char fill_;
  uint64_t count_;
  std::string tail_;
  // Both advance by the same amount: `at_` moves as bytes are copied and picks the next source,
  // `read_` is added to once per call.
  uint64_t at_ = 0, read_ = 0;
};

// Offsets count from 0, and comparing the whole message makes the exact position part of what is
// tested.
TEST(Reader, DamagedFilesGetAClearErrorWithTheOffset) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // the whole text, offset included
  };
  // Where the offset points depends on the error. A wrong type is reported at the start of the
  // value: in "a size as text" byte 29 is the quote that opens "12". An error known only after
  // reading on is reported just past what was read: the twenty digits begin at 29 and the error is
  // at 49, and the entry without a name fails at 33, right after its closing brace. A cut file
  // fails at its length.
  const std::vector<Case> cases = {
      {"empty", "", "扫描文件在第 0 字节处有误: 文件过早结束"},
      {"not JSON", "<html>", "扫描文件在第 0 字节处有误: 应为 \"[\""},
      {"wrong major version", "[2,0,{},[{\"name\":\"/\"}]]",
       "扫描文件在第 2 字节处有误: 不支持的格式版本 2"},
      {"a size as text", "[1,2,{},[{\"name\":\"/\",\"asize\":\"12\"}]]",
       "扫描文件在第 29 字节处有误: 字段 asize 类型错误"},
      {"a name as a number", "[1,2,{},[{\"name\":7}]]",
       "扫描文件在第 17 字节处有误: 字段 name 类型错误"},
      {"a flag as a number", "[1,2,{},[{\"name\":\"/\",\"hlnkc\":1}]]",
       "扫描文件在第 29 字节处有误: 字段 hlnkc 类型错误"},
      {"a negative size", "[1,2,{},[{\"name\":\"/\",\"dsize\":-1}]]",
       "扫描文件在第 29 字节处有误: 数值无效"},
      {"a size past 64 bits", "[1,2,{},[{\"name\":\"/\",\"dsize\":99999999999999999999}]]",
       "扫描文件在第 49 字节处有误: 数值无效"},
      {"an entry without a name", "[1,2,{},[{\"name\":\"/\"},{\"asize\":1}]]",
       "扫描文件在第 33 字节处有误: 条目没有名称"},
      {"a root that is a file", "[1,2,{},{\"name\":\"/\"}]",
       "扫描文件在第 8 字节处有误: 根条目必须是文件夹"},
      {"an entry that is a number", "[1,2,{},[{\"name\":\"/\"},5]]",
       "扫描文件在第 22 字节处有误: 应为 \"[\" / \"{\""},
      {"a bad escape", "[1,2,{},[{\"name\":\"a\\x\"}]]", "扫描文件在第 21 字节处有误: 转义无效"},
      {"content after the end", "[1,2,{},[{\"name\":\"/\"}]] x",
       "扫描文件在第 24 字节处有误: 结尾后还有内容"},
      {"cut inside a name", "[1,2,{},[{\"name\":\"/us", "扫描文件在第 21 字节处有误: 文件过早结束"},
  };
  for (const auto& c : cases) {
    Collector col;
    auto r = read_text(c.text, col);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(Reader, EveryCutOfARealFileIsRefused) {
  // Cut anywhere (but at its very end), an export is an error, never a
  // crash and never a tree read as if it were whole.
  for (size_t n = 0; n + 1 < NCDU.size(); ++n) {
    Collector c;
    auto r = read_text(NCDU.substr(0, n), c);
    ASSERT_FALSE(r.ok()) << n;
    // Each prefix is well formed up to the cut, so only the early end may be blamed, not a wrong
    // type or a syntax error, wherever the cut falls.
    EXPECT_NE(r.error().find("文件过早结束"), std::string::npos) << n << ": " << r.error();
  }
}

TEST(Reader, AHundredMegabyteNameIsRefusedEarly) {
  // 100 << 20 is 104,857,600 bytes of name, against a limit of 1,048,576.
  Generated in("[1,2,{},[{\"name\":\"", 'a', uint64_t{100} << 20, "\"}]]");
  Collector c;
  auto r = read_export(in, c);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("文本超过 1048576 字节"), std::string::npos) << r.error();
  // Refused once past the limit, not after reading the rest.
  EXPECT_LT(in.produced(), uint64_t{4} << 20);
}

// Counts what it is given, no paths: deep files stay cheap to read.
class Depth final : public Visitor {
 public:
  // The root has depth 0, so `deepest` is one less than the number of nested folders.
  void folder(const Entry&, uint32_t depth) override { deepest = std::max(deepest, depth); }
  void file(const Entry&, uint32_t) override {}
  void end_folder() override {}
  uint32_t deepest = 0;
};

TEST(Reader, AHundredThousandLevelsAreRefusedWithoutCrashing) {
  // "[{"name":"d"}," repeated: each opens a folder one level deeper.
  std::string deep = "[1,2,{},[{\"name\":\"/\"}";
  for (int i = 0; i < 100000; ++i) deep += ",[{\"name\":\"d\"}";
  // One bracket for each of the 100,000 folders and one for the root, then the bracket of the
  // outer array. The text is complete, so depth is the only thing wrong with it.
  deep += std::string(100001, ']') + "]";
  Depth c;
  auto in = Input::from_bytes(deep);
  auto r = read_export(*in, c);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("嵌套超过 65536 层"), std::string::npos) << r.error();
  // An unknown field nested as deep is skipped as far, and refused alike.
  std::string field = "[1,2,{},[{\"name\":\"/\",\"x\":" + std::string(100000, '[') +
                      std::string(100000, ']') + "}]]";
  Depth c2;
  auto in2 = Input::from_bytes(field);
  auto r2 = read_export(*in2, c2);
  ASSERT_FALSE(r2.ok());
  EXPECT_NE(r2.error().find("嵌套超过 65536 层"), std::string::npos) << r2.error();
  // Just within the limit reads.
  std::string ok = "[1,2,{},[{\"name\":\"/\"}";
  // Starts at 1 because the root already takes the first level, which makes MAX_DEPTH folders in
  // all and puts the last at depth MAX_DEPTH - 1.
  for (uint32_t i = 1; i < MAX_DEPTH; ++i) ok += ",[{\"name\":\"d\"}";
  ok += std::string(MAX_DEPTH, ']') + "]";
  Depth c3;
  auto in3 = Input::from_bytes(ok);
  auto r3 = read_export(*in3, c3);
  EXPECT_TRUE(r3.ok()) << r3.error();
  EXPECT_EQ(c3.deepest, MAX_DEPTH - 1);
}

// As deep as a file may go, imported: every folder's figures are its
// whole subtree's, each folder counted once by each ancestor. (A folder's
// figures added to every ancestor in turn took seconds at this depth.)
TEST(Import, TheDeepestTreeCountsEachFolderOnceInEveryAncestor) {
  // Every folder has 1 byte and 2 on disk of its own, and the single file sits in the deepest one.
  // Each node's expected figures therefore follow from its depth alone.
  std::string deep = "[1,2,{},[{\"name\":\"/r\",\"asize\":1,\"dsize\":2}";
  for (uint32_t i = 1; i < MAX_DEPTH; ++i) deep += ",[{\"name\":\"d\",\"asize\":1,\"dsize\":2}";
  deep += ",{\"name\":\"f\",\"asize\":700,\"dsize\":800}";
  deep += std::string(MAX_DEPTH, ']') + "]";
  auto in = Input::from_bytes(deep);
  auto tree = import_export(*in, "deep.json", {});
  ASSERT_TRUE(tree.ok()) << tree.error();
  // Held to the end of the test, as `t` and the nodes read below belong to the tree this lock goes
  // with.
  std::lock_guard lk(tree.value()->lock);
  const auto& t = tree.value()->tree;
  // Only folders become nodes; the file shows up solely in its ancestors' figures.
  ASSERT_EQ(t.size(), MAX_DEPTH);
  // In a single chain the node number equals the depth, so these samples are the root, its child,
  // the middle and the deepest folder.
  for (const uint32_t at : {0u, 1u, MAX_DEPTH / 2, MAX_DEPTH - 1}) {
    const auto& n = t.node(at);
    const uint64_t folders = MAX_DEPTH - at;  // itself and those below
    // The deepest folder has folders = 1, giving 701 bytes, 802 on disk and no dirs below it. Each
    // level up adds 1, 2 and 1.
    EXPECT_EQ(n.size, folders * 1 + 700) << at;
    EXPECT_EQ(n.disk, folders * 2 + 800) << at;
    EXPECT_EQ(n.files, 1u) << at;
    EXPECT_EQ(n.dirs, folders - 1) << at;
    EXPECT_TRUE(n.done) << at;
  }
}

TEST(Writer, WritesWhatNcduWritesForEachKind) {
  int fds[2];
  // Nothing reads the pipe until the writer is done, so the whole output has to fit in the pipe's
  // buffer. These few hundred bytes do; a much larger tree would block the test in a write.
  ASSERT_EQ(::pipe(fds), 0);
  {
    // Scoped so that the writer is gone before its descriptor is closed. That close is also what
    // lets the read loop below reach the end of the data.
    Writer w(fds[1]);
    Meta m;
    m.progname = "quarrow";
    m.progver = "1";
    m.timestamp = 5;
    w.header(m);
    Entry root;
    root.name = "/tmp/t";
    root.asize = root.dsize = 4096;
    root.dev = 65024;
    w.folder(root);
    Entry e;
    // Same device as the root, so no "dev" is expected in the output for this entry. Only the root
    // and mnt, whose device differs, show one.
    e.dev = 65024;
    e.name = "hl2";
    e.asize = 3;
    e.dsize = 4096;
    e.ino = 7;
    e.hlnkc = true;
    e.nlink = 2;
    w.file(e);
    Entry locked;
    locked.dev = 65024;
    locked.name = "locked";
    locked.asize = locked.dsize = 4096;
    locked.read_error = true;
    w.folder(locked);
    w.end_folder();
    Entry fifo;
    fifo.dev = 65024;
    fifo.name = "fifo";
    fifo.notreg = true;
    w.file(fifo);
    Entry odd;
    odd.dev = 65024;
    odd.name = "ctl\x01\x7f q\"b\\s\nbad\xff<,";
    w.file(odd);
    Entry mnt;
    mnt.dev = 40;
    mnt.name = "mnt";
    mnt.excluded = Excluded::otherfs;
    w.folder(mnt);
    w.end_folder();
    // The test never ends the root folder, yet the expected text closes with three brackets: those
    // of mnt, the root and the outer array.
    ASSERT_TRUE(w.finish().ok());
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  // Zero sizes and false flags are left out altogether, which is why the fifo has just its name
  // and notreg.
  EXPECT_EQ(out,
            "[1,2,{\"progname\":\"quarrow\",\"progver\":\"1\",\"timestamp\":5},\n"
            "[{\"name\":\"/tmp/t\",\"asize\":4096,\"dsize\":4096,\"dev\":65024},\n"
            "{\"name\":\"hl2\",\"asize\":3,\"dsize\":4096,\"ino\":7,\"hlnkc\":true,\"nlink\":2},\n"
            "[{\"name\":\"locked\",\"asize\":4096,\"dsize\":4096,\"read_error\":true}],\n"
            "{\"name\":\"fifo\",\"notreg\":true},\n"
            "{\"name\":\"ctl\\u0001\\u007f q\\\"b\\\\s\\nbad\xff<,\"},\n"
            "[{\"name\":\"mnt\",\"dev\":40,\"excluded\":\"otherfs\"}]]]\n");
  // And it reads back, every name byte for byte.
  Collector c;
  auto r = read_text(out, c);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(c.names, (std::vector<std::string>{"/tmp/t", "hl2", "locked", "fifo",
                                               "ctl\x01\x7f q\"b\\s\nbad\xff<,", "mnt"}));
}

}  // namespace
}  // namespace quarrow::exchange
