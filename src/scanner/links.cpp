/*
 * Keeps one record per inode, in the shard its key hashes to. Each function locks one shard at a
 * time, so totals taken while names are being added are no snapshot.
 */
#include "scanner/links.h"

namespace quarrow::scanner {

bool HardLinks::add_name(const InodeKey& key, NodeIdx folder, std::string_view name, uint64_t size,
                         uint64_t disk, uint64_t nlink) {
  Shard& s = shard(key);
  std::lock_guard lk(s.mu);
  auto [it, fresh] = s.files.try_emplace(key);
  LinkedFile& f = it->second;
  f.names.push_back(LinkName{folder, std::string(name)});
  if (fresh) {
    f.size = size;
    f.disk = disk;
    f.nlink = nlink;
    // Index 0 is the name just pushed; later names of the file leave this charge and the first
    // sizes as they are.
    f.charged = 0;
  }
  return fresh;
}

LinkedFile* HardLinks::find(const InodeKey& key) {
  Shard& s = shard(key);
  std::lock_guard lk(s.mu);
  auto it = s.files.find(key);
  // The lock covers the lookup only. The pointer outlives it because unordered_map does not move
  // its elements on a rehash; erasing the key ends it.
  return it == s.files.end() ? nullptr : &it->second;
}

const LinkedFile* HardLinks::find(const InodeKey& key) const {
  const Shard& s = shard(key);
  std::lock_guard lk(s.mu);
  auto it = s.files.find(key);
  return it == s.files.end() ? nullptr : &it->second;
}

LinkedFile& HardLinks::get(const InodeKey& key) {
  Shard& s = shard(key);
  std::lock_guard lk(s.mu);
  return s.files[key];
}

void HardLinks::erase(const InodeKey& key) {
  Shard& s = shard(key);
  std::lock_guard lk(s.mu);
  s.files.erase(key);
}

size_t HardLinks::size() const {
  size_t n = 0;
  for (const auto& s : shards_) {
    std::lock_guard lk(s.mu);
    n += s.files.size();
  }
  return n;
}

size_t HardLinks::name_count() const {
  size_t n = 0;
  for_each([&](const InodeKey&, const LinkedFile& f) { n += f.names.size(); });
  return n;
}

size_t HardLinks::approx_bytes() const {
  size_t n = sizeof(*this);
  for (const auto& s : shards_) {
    std::lock_guard lk(s.mu);
    n += s.files.bucket_count() * sizeof(void*);
    for (const auto& [k, f] : s.files) {
      n += sizeof(k) + sizeof(f) + 2 * sizeof(void*);  // the node and its links
      n += f.names.capacity() * sizeof(LinkName);
      // Names up to 15 bytes are taken as stored inside the string object, already counted in the
      // line above; a longer one with capacity 20 adds 21, for the closing NUL.
      for (const auto& nm : f.names)
        if (nm.name.size() > 15) n += nm.name.capacity() + 1;
    }
  }
  return n;
}

}  // namespace quarrow::scanner
