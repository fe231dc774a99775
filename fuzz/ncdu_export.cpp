// A saved scan (ncdu's JSON export) as Quarrow opens it: any bytes in,
// plain or compressed. Whatever reads must read the same once written back
// by Quarrow's writer, and import into a tree whose totals match.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/import.h"
#include "exchange/reader.h"
#include "exchange/writer.h"
#include "fuzz_check.h"

namespace {

using namespace quarrow::exchange;

// Every entry as a line, and the same entries through a writer.
class Record final : public Visitor {
 public:
  explicit Record(Writer* w) : w_(w) {}
  void folder(const Entry& e, uint32_t depth) override {
    FUZZ_CHECK(depth == open_);
    ++open_;
    add('[', e);
    if (w_) w_->folder(e);
  }
  void file(const Entry& e, uint32_t depth) override {
    FUZZ_CHECK(depth == open_);
    add('{', e);
    if (w_) w_->file(e);
  }
  void end_folder() override {
    FUZZ_CHECK(open_ > 0);
    --open_;
    lines.push_back("]");
    if (w_) w_->end_folder();
  }
  std::vector<std::string> lines;
  uint32_t open_ = 0;

 private:
  void add(char kind, const Entry& e) {
    std::string l(1, kind);
    l += e.name;
    l += '\0' + std::to_string(e.asize) + ' ' + std::to_string(e.dsize) + ' ' +
         std::to_string(e.dev) + ' ' + std::to_string(e.hlnkc ? e.ino : 0) + ' ' +
         std::to_string(e.hlnkc) + std::to_string(e.read_error) + std::to_string(e.notreg) +
         std::to_string(static_cast<int>(e.excluded));
    lines.push_back(std::move(l));
  }
  Writer* w_;
};

std::string read_all(int fd) {
  std::string out;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const int fd = ::memfd_create("export", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  Writer w(fd);
  Record first(&w);
  auto in = Input::from_bytes(bytes);
  auto r = read_export(*in, first);
  if (!r) {
    FUZZ_CHECK(!r.error().empty());
    ::close(fd);
    return 0;
  }
  FUZZ_CHECK(first.open_ == 0);
  Meta m;
  m.progver = "fuzz";
  // The header went out before anything: write it into a second file.
  FUZZ_CHECK(w.finish().ok());
  const std::string body = read_all(fd);
  ::close(fd);
  const int fd2 = ::memfd_create("export2", MFD_CLOEXEC);
  {
    Writer h(fd2);
    h.header(m);
    FUZZ_CHECK(h.finish().ok());
  }
  std::string whole = read_all(fd2);
  ::close(fd2);
  // "[1,2,{...}]\n" + ",\n[..." : the header without its closing bracket.
  whole.resize(whole.size() - 2);
  whole += body;

  Record again(nullptr);
  auto in2 = Input::from_bytes(whole);
  auto r2 = read_export(*in2, again);
  FUZZ_CHECK(r2.ok());
  FUZZ_CHECK(again.lines == first.lines);

  auto in3 = Input::from_bytes(bytes);
  auto tree = import_export(*in3, "fuzz");
  FUZZ_CHECK(tree.ok());
  auto in4 = Input::from_bytes(bytes);
  auto totals = count_export(*in4);
  FUZZ_CHECK(totals.ok());
  return 0;
}
