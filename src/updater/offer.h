// The update that a check offered the page, under the id handed to it with
// the offer: the page names which update to install by that id but never
// supplies its address or signature.
//
// Only the latest offer is kept. The page installs what its last finding
// check offered (it keeps that one update object and checks no more while an
// offer is on screen or being installed), so an older id is stale, and a
// record of every offer would grow with each check for the life of the
// process.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "updater/updater.h"

namespace quarrow::updater {

// Safe to use from several threads (checks and downloads run on their own).
class OfferRecord {
 public:
  // A fresh id, never 0; the update offered before is forgotten.
  uint64_t offer(Update update) {
    std::lock_guard lock(mu_);
    latest_ = std::move(update);
    return ++latest_id_;
  }

  // The latest offer when id names it; nothing for any older or unknown id.
  std::optional<Update> find(uint64_t id) const {
    std::lock_guard lock(mu_);
    if (id == 0 || id != latest_id_) return std::nullopt;
    return latest_;
  }

 private:
  mutable std::mutex mu_;
  uint64_t latest_id_ = 0;
  std::optional<Update> latest_;
};

}  // namespace quarrow::updater
