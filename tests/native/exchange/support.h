// What the exchange tests share: an export read into lines and maps.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "exchange/reader.h"

namespace quarrow::exchange::testing {

// Every entry of an export by its path below the root ("" for the root):
// its own figures and flags, as ncdu would compare them.
struct Seen {
  uint64_t asize = 0, dsize = 0;
  bool folder = false, hlnkc = false, read_error = false, notreg = false;
  Excluded excluded = Excluded::none;
  bool operator==(const Seen&) const = default;
};
using PathMap = std::map<std::string, Seen>;

class Collector final : public Visitor {
 public:
  void header(const Header& h) override { head = h; }
  void folder(const Entry& e, uint32_t depth) override {
    add(e, depth, true);
    path_.push_back(depth == 0 ? std::string() : join(e.name));
  }
  void file(const Entry& e, uint32_t depth) override { add(e, depth, false); }
  void end_folder() override { path_.pop_back(); }

  Header head;
  PathMap entries;
  std::vector<std::string> names;  // in file order, raw
  std::vector<uint64_t> devs;      // in file order

 private:
  std::string join(const std::string& name) const {
    return path_.back().empty() ? name : path_.back() + "/" + name;
  }
  void add(const Entry& e, uint32_t depth, bool folder) {
    names.push_back(e.name);
    devs.push_back(e.dev);
    Seen s{e.asize, e.dsize, folder, e.hlnkc, e.read_error, e.notreg, e.excluded};
    entries[depth == 0 ? std::string() : join(e.name)] = s;
  }
  std::vector<std::string> path_;
};

}  // namespace quarrow::exchange::testing
