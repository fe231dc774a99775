// Background threads are never joined; one that cannot be started ends the
// process, since every caller relies on its thread running.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "base/logging.h"

namespace quarrow::base {

template <class F>
void spawn_detached(F&& fn) {
  try {
    std::thread(std::forward<F>(fn)).detach();
  } catch (const std::system_error&) {
    logging::fatal("failed to spawn thread");
  }
}

}  // namespace quarrow::base
