// Memory that belongs to one scan tree and goes back to the system whole
// when the tree is released.
//
// A tree of a million folders is millions of small pieces (nodes, names).
// Taken one by one from malloc, they scatter over the arenas of the
// worker threads, and freeing the tree leaves most of those arenas' pages
// with the process: each rescan then made the program larger. Here every
// piece lives in blocks mapped straight from the kernel and unmapped by the
// destructor, so what a released tree held is returned at once, whatever
// the allocator would have done. Blocks are never moved, so a stored name
// or node keeps its address for the life of its owner.
//
// Not synchronised: the owner's lock (the tree lock) covers every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quarrow::scanner {

// Maps `size` bytes of zeroed memory (a multiple of the page size) and
// stops the process when the system has none left, as new would.
void* map_block(size_t size);
void unmap_block(void* base, size_t size);

// Bytes stored back to back; nothing is freed before the arena itself.
class ByteArena {
 public:
  ByteArena() = default;
  ~ByteArena();
  ByteArena(ByteArena&& o) noexcept;
  ByteArena& operator=(ByteArena&& o) noexcept;
  ByteArena(const ByteArena&) = delete;
  ByteArena& operator=(const ByteArena&) = delete;

  // A copy of `bytes` that lives as long as the arena.
  std::string_view store(std::string_view bytes);
  // Bytes mapped from the system.
  size_t mapped() const { return mapped_; }

 private:
  struct Block {
    char* base;
    size_t size;
  };
  void release();
  std::vector<Block> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t mapped_ = 0;
};

// A growable array of trivially copyable records in fixed-size chunks:
// indices and addresses stay valid as it grows, and growing never copies
// what is there (no doubling: a vector's spare half would be a third of the
// tree's memory).
template <class T, size_t PER_CHUNK = 4096>
class ChunkedArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ChunkedArray() = default;
  ~ChunkedArray() { release(); }
  ChunkedArray(ChunkedArray&& o) noexcept : chunks_(std::move(o.chunks_)), size_(o.size_) {
    o.chunks_.clear();
    o.size_ = 0;
  }
  ChunkedArray& operator=(ChunkedArray&& o) noexcept {
    if (this != &o) {
      release();
      chunks_ = std::move(o.chunks_);
      size_ = o.size_;
      o.chunks_.clear();
      o.size_ = 0;
    }
    return *this;
  }
  ChunkedArray(const ChunkedArray&) = delete;
  ChunkedArray& operator=(const ChunkedArray&) = delete;

  T& operator[](size_t i) { return chunks_[i / PER_CHUNK][i % PER_CHUNK]; }
  const T& operator[](size_t i) const { return chunks_[i / PER_CHUNK][i % PER_CHUNK]; }
  size_t size() const { return size_; }

  T& push_back(const T& value) {
    if (size_ == chunks_.size() * PER_CHUNK)
      chunks_.push_back(static_cast<T*>(map_block(CHUNK_BYTES)));
    T* slot = &chunks_[size_ / PER_CHUNK][size_ % PER_CHUNK];
    std::memcpy(static_cast<void*>(slot), &value, sizeof(T));
    ++size_;
    return *slot;
  }

  size_t mapped() const { return chunks_.size() * CHUNK_BYTES; }

 private:
  static constexpr size_t PAGE = 4096;
  static constexpr size_t CHUNK_BYTES = (sizeof(T) * PER_CHUNK + PAGE - 1) / PAGE * PAGE;
  void release() {
    for (T* c : chunks_) unmap_block(c, CHUNK_BYTES);
    chunks_.clear();
    size_ = 0;
  }
  std::vector<T*> chunks_;
  size_t size_ = 0;
};

}  // namespace quarrow::scanner
