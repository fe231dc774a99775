#include "scanner/arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace quarrow::scanner {

namespace {
constexpr size_t PAGE = 4096;
constexpr size_t NAME_BLOCK = size_t{64} * 1024;
}  // namespace

void* map_block(size_t size) {
  // Every block is written from its start soon after it is mapped: taking
  // its pages in one call costs far less than a fault per page, which on a
  // virtual machine was a third of an import's time.
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) base::logging::fatal("scan tree: out of memory");
  return p;
}

void unmap_block(void* base, size_t size) {
  ::munmap(base, size);
}

ByteArena::~ByteArena() {
  release();
}

ByteArena::ByteArena(ByteArena&& o) noexcept
    : blocks_(std::move(o.blocks_)), cur_(o.cur_), left_(o.left_), mapped_(o.mapped_) {
  o.blocks_.clear();
  o.cur_ = nullptr;
  o.left_ = 0;
  o.mapped_ = 0;
}

ByteArena& ByteArena::operator=(ByteArena&& o) noexcept {
  if (this != &o) {
    release();
    blocks_ = std::move(o.blocks_);
    cur_ = o.cur_;
    left_ = o.left_;
    mapped_ = o.mapped_;
    o.blocks_.clear();
    o.cur_ = nullptr;
    o.left_ = 0;
    o.mapped_ = 0;
  }
  return *this;
}

void ByteArena::release() {
  for (const Block& b : blocks_) unmap_block(b.base, b.size);
  blocks_.clear();
  cur_ = nullptr;
  left_ = 0;
  mapped_ = 0;
}

std::string_view ByteArena::store(std::string_view bytes) {
  if (bytes.empty()) return {};
  if (bytes.size() > left_) {
    // A name longer than a block (a root path can be) gets a block of its own.
    const size_t size = std::max(NAME_BLOCK, (bytes.size() + PAGE - 1) / PAGE * PAGE);
    auto* base = static_cast<char*>(map_block(size));
    blocks_.push_back(Block{base, size});
    mapped_ += size;
    cur_ = base;
    left_ = size;
  }
  std::memcpy(cur_, bytes.data(), bytes.size());
  std::string_view out(cur_, bytes.size());
  cur_ += bytes.size();
  left_ -= bytes.size();
  return out;
}

}  // namespace quarrow::scanner
