// Scan events: the only way a running scan reports to the outside.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "scanner/channel.h"

namespace quarrow::scanner {

inline constexpr size_t EVENT_CHANNEL_CAPACITY = 1024;

struct Event {
  struct Start {
    std::string path;
    uint64_t epoch = 0;
  };
  // bytes: apparent size (st_size); disk: allocated (st_blocks × 512);
  // dirs: real folders below the root, each once.
  struct Progress {
    std::string cur;
    uint64_t bytes = 0, files = 0, dirs = 0;
    uint64_t epoch = 0;
    uint64_t done_dirs = 0, total_dirs = 0;
    uint64_t disk = 0;
  };
  struct Done {
    uint64_t bytes = 0, files = 0, dirs = 0;
    uint64_t elapsed_ms = 0;
    uint64_t epoch = 0;
    bool cancelled = false;
    uint64_t disk = 0;
    uint64_t unreadable = 0;  // folders denied or timed out
    uint64_t mounts = 0;      // mount points of real file systems not entered
  };

  std::variant<Start, Progress, Done> v;

  bool is_final() const { return std::holds_alternative<Done>(v); }
  // Flat object, keys sorted (nlohmann::json keeps keys in byte order).
  nlohmann::json to_json() const;
};

using EventSender = Sender<Event>;
using EventReceiver = Receiver<Event>;

}  // namespace quarrow::scanner
