// Quarrow's export against the real ncdu (and gdu) from Debian, both ways:
// on a tree of hostile names and kinds, and on /usr.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "exchange/reader.h"
#include "support.h"
#include "temp_dir.h"

namespace quarrow::exchange {
namespace {

using testing::Collector;
using testing::PathMap;

const std::string SCAN = QUARROW_PROGRAM_QUARROW_SCAN;

// Runs a shell command, as user 65534 when `nobody` and running as root
// (root reads past every permission bit); its standard output.
std::string run(const std::string& cmd, bool nobody = false, int* status = nullptr) {
  const std::string full =
      (nobody && ::geteuid() == 0
           ? "setpriv --reuid=65534 --regid=65534 --clear-groups -- sh -c '" + cmd + "'"
           : cmd);
  FILE* p = ::popen(full.c_str(), "r");
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status)
    *status = rc;
  else
    EXPECT_EQ(rc, 0) << cmd;
  return out;
}

PathMap read_map(const std::string& file, Header* head = nullptr) {
  auto in = Input::open(file);
  EXPECT_TRUE(in.ok()) << in.error();
  if (!in) return {};
  Collector c;
  auto r = read_export(*in.value(), c);
  EXPECT_TRUE(r.ok()) << file << ": " << r.error();
  if (head) *head = c.head;
  return c.entries;
}

// The first difference between two maps, for a readable failure.
std::string diff(const PathMap& a, const PathMap& b) {
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end()) return "only in the first: " + k;
    if (!(it->second == v))
      return k + ": " + std::to_string(v.asize) + "/" + std::to_string(v.dsize) + " flags " +
             std::to_string(v.hlnkc) + std::to_string(v.read_error) + std::to_string(v.notreg) +
             std::to_string(static_cast<int>(v.excluded)) + " against " +
             std::to_string(it->second.asize) + "/" + std::to_string(it->second.dsize) + " flags " +
             std::to_string(it->second.hlnkc) + std::to_string(it->second.read_error) +
             std::to_string(it->second.notreg) +
             std::to_string(static_cast<int>(it->second.excluded));
  }
  for (const auto& [k, v] : b)
    if (!a.count(k)) return "only in the second: " + k;
  return "";
}

nlohmann::json totals_line(const std::string& out) {
  auto j = nlohmann::json::parse(out.substr(0, out.find('\n')));
  j.erase("elapsed_ms");
  return j;
}

// Names and kinds that break naive writers and readers.
void make_hostile(const qk_test::TempDir& d) {
  const std::string r = d.path();
  ::chmod(r.c_str(), 0755);
  d.file("plain", 5);
  std::filesystem::create_symlink("plain", d / "link");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
  d.file("hl1", 3);
  d.file("sub/big", 5000);
  // One file with names in two folders, one with two names in one.
  std::filesystem::create_hard_link(d / "hl1", d / "sub/hl-elsewhere");
  std::filesystem::create_hard_link(d / "sub/big", d / "sub/big2");
  d.file("locked/inner", 10);
  for (const char* name : {"bad\xff\xfename", "new\nline", "q\"uote", "<lt,comma", "ctl\x01\x7f",
                           "back\\slash", "\xc3\xbcn\xc3\xaf", "tab\there"})
    d.file(std::string("odd/") + name, 7);
  d.mkdir("odd/\xff\xfe folder/deeper");
  d.file("odd/\xff\xfe folder/deeper/f", 1);
  ::chmod((d / "locked").c_str(), 0);
}

TEST(Ncdu, HostileTreeBothWays) {
  qk_test::TempDir d;
  make_hostile(d);
  // Another file system below, when this test may mount one.
  d.mkdir("mnt");
  const bool mounted =
      ::geteuid() == 0 && ::mount("none", (d / "mnt").c_str(), "tmpfs", 0, nullptr) == 0;
  if (mounted) d.file("mnt/hidden", 100);
  // The exports are written outside the tree they describe, both as the
  // same user, who cannot read "locked".
  qk_test::TempDir out;
  ::chmod(out.path().c_str(), 0777);
  const std::string qf = out / "q.json", nf = out / "n.json", bf = out / "b.json";
  const std::string q_line = run(SCAN + " -o " + qf + " " + d.path(), true);
  run("ncdu --ignore-config -x -o " + nf + " " + d.path(), true);
  Header qh, nh;
  const PathMap qm = read_map(qf, &qh), nm = read_map(nf, &nh);
  EXPECT_EQ(qh.progname, "quarrow");
  EXPECT_EQ(nh.progname, "ncdu");
  ASSERT_GT(qm.size(), 20u);
  EXPECT_EQ(diff(qm, nm), "") << "Quarrow's export and ncdu's differ";
  EXPECT_TRUE(qm.at("locked").read_error);
  EXPECT_TRUE(qm.at("fifo").notreg);
  EXPECT_TRUE(qm.at("link").notreg);
  EXPECT_TRUE(qm.at("hl1").hlnkc);
  EXPECT_TRUE(qm.count("odd/bad\xff\xfename"));
  EXPECT_TRUE(qm.count("odd/\xff\xfe folder/deeper/f"));
  if (mounted) {
    EXPECT_EQ(qm.at("mnt").excluded, Excluded::otherfs);
    EXPECT_FALSE(qm.count("mnt/hidden"));
  }

  // ncdu reads Quarrow's file and writes it back unchanged.
  run("ncdu --ignore-config -f " + qf + " -o " + bf);
  EXPECT_EQ(diff(read_map(bf), qm), "") << "ncdu read Quarrow's export differently";

  // The three lines agree: the scan, the export's own, the export read back.
  const auto scan_line = totals_line(run(SCAN + " " + d.path(), true));
  EXPECT_EQ(totals_line(q_line), scan_line);
  EXPECT_EQ(totals_line(run(SCAN + " -f " + nf)), scan_line);
  EXPECT_EQ(totals_line(run("cat " + nf + " | " + SCAN + " -f -")), scan_line);
  EXPECT_EQ(scan_line["unreadable"], 1);
  if (mounted) {
    EXPECT_EQ(scan_line["mounts"], 1);
    ::umount((d / "mnt").c_str());
  }
}

TEST(Ncdu, UsrBothWays) {
  qk_test::TempDir out;
  const std::string qf = out / "q.json", nf = out / "n.json", bf = out / "b.json";
  run(SCAN + " -o " + qf + " /usr");
  run("ncdu --ignore-config -x -o " + nf + " /usr");
  const PathMap qm = read_map(qf), nm = read_map(nf);
  ASSERT_GT(qm.size(), 1000u);
  EXPECT_EQ(diff(qm, nm), "");
  run("ncdu --ignore-config -f " + qf + " -o " + bf);
  EXPECT_EQ(diff(read_map(bf), qm), "");
  EXPECT_EQ(totals_line(run(SCAN + " -f " + nf)), totals_line(run(SCAN + " /usr")));
}

TEST(Gdu, ExportIsReadWithItsTotalsAsWritten) {
  qk_test::TempDir d;
  d.file("a", 100);
  d.file("sub/b", 5000);
  std::filesystem::create_hard_link(d / "sub/b", d / "sub/c");
  std::filesystem::create_symlink("a", d / "link");
  d.file("\xff odd\n", 7);
  qk_test::TempDir out;
  const std::string gf = out / "g.json";
  run("gdu -n -o " + gf + " " + d.path());
  // gdu's folders carry no sizes, and the first name of b/c has no ino, so
  // by ncdu's rule both names count: the figures are the files' own, each.
  uint64_t bytes = 0, disk = 0, files = 0, dirs = 0;
  for (auto& e : std::filesystem::recursive_directory_iterator(d.path())) {
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      ++dirs;
      continue;
    }
    ++files;
    bytes += static_cast<uint64_t>(st.st_size);
    disk += static_cast<uint64_t>(st.st_blocks) * 512;
  }
  const auto line = totals_line(run(SCAN + " -f " + gf));
  EXPECT_EQ(line["bytes"], bytes);
  EXPECT_EQ(line["disk"], disk);
  EXPECT_EQ(line["files"], files);
  EXPECT_EQ(line["dirs"], dirs);
}

}  // namespace
}  // namespace quarrow::exchange
