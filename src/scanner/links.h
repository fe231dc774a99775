// Files with more than one name (hard links): every name found, so that a
// file's space is counted once however many names it has, and always under
// the same one.
//
// Only entries with st_nlink > 1 that are not folders come here; a tree of
// ordinary files keeps this empty. The map is split into shards, each with
// its own lock, so the scan's workers do not queue on one lock while they
// record names. Everything after the walk (settling, edits after a move to
// the Trash) runs under the tree lock and goes through ScanTree.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarrow::scanner {

using NodeIdx = uint32_t;

struct InodeKey {
  uint64_t dev = 0;
  uint64_t ino = 0;
  bool operator==(const InodeKey&) const = default;
};

struct InodeKeyHash {
  size_t operator()(const InodeKey& k) const noexcept {
    return std::hash<uint64_t>{}(k.ino * 0x9E3779B97F4A7C15ull ^ k.dev);
  }
};

struct LinkName {
  NodeIdx folder = 0;
  std::string name;  // on-disk bytes
};

struct LinkedFile {
  uint64_t size = 0;  // apparent bytes
  uint64_t disk = 0;  // allocated bytes
  uint64_t nlink = 0;
  std::vector<LinkName> names;
  // The name whose folder's figures hold the file's sizes; -1 when none
  // does (between taking a name away and charging the next).
  int32_t charged = -1;
};

class HardLinks {
 public:
  // Any thread, during a walk: records one name of a file. True when the
  // file was not known yet: this name then carries its sizes.
  bool add_name(const InodeKey& key, NodeIdx folder, std::string_view name, uint64_t size,
                uint64_t disk, uint64_t nlink);

  // For the tree's own edits, under the tree lock.
  LinkedFile* find(const InodeKey& key);
  const LinkedFile* find(const InodeKey& key) const;
  LinkedFile& get(const InodeKey& key);  // inserted empty when missing
  void erase(const InodeKey& key);
  size_t size() const;
  size_t name_count() const;
  // Calls f(key, file) for every file; f must not add or erase.
  template <class F>
  void for_each(F&& f) {
    for (auto& s : shards_) {
      std::lock_guard lk(s.mu);
      for (auto& [k, v] : s.files) f(k, v);
    }
  }
  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : shards_) {
      std::lock_guard lk(s.mu);
      for (const auto& [k, v] : s.files) f(k, v);
    }
  }
  // Bytes held, roughly: what the map costs on a given tree.
  size_t approx_bytes() const;

 private:
  static constexpr size_t SHARDS = 64;
  struct Shard {
    mutable std::mutex mu;
    std::unordered_map<InodeKey, LinkedFile, InodeKeyHash> files;
  };
  Shard& shard(const InodeKey& k) { return shards_[InodeKeyHash{}(k) % SHARDS]; }
  const Shard& shard(const InodeKey& k) const { return shards_[InodeKeyHash{}(k) % SHARDS]; }
  std::array<Shard, SHARDS> shards_;
};

}  // namespace quarrow::scanner
