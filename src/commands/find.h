// find_entries: every folder of a scan and every file below its root whose
// name matches a pattern (scanner/pattern.h), streamed to the pages.
//
// Folders come from the tree. Files come from a fresh listing of every
// folder the scan entered, with the walk's own defences: each folder is
// opened below the root with no link followed, so a mount point the scan
// did not enter, and a link swapped in since, stay out. Only names that
// match are read further (their status, for the sizes).
//
// Threading: find_entries answers at once and runs on threads of its own
// (a worker per processor plus one that sends the events); it holds the
// TreeState lock and then the tree lock, one after the other, only while it
// copies the folders' paths. Starting a find stops the one before it, so
// results of an older find never mix into a newer one: every event carries
// its find_id.
//
// Events: "find_result" {find_id, items: [...]} at most every 100 ms, with
// the matches taken in since the last one; "find_done" {find_id, found,
// capped, stopped}. An item is {"n", "path", "d", "s", "disk", "parent"
// (the node of the folder holding it), "idx" (a folder's own node)}. Only
// the FIND_LIMIT largest matches are kept: an item sent may later be
// pushed out by larger ones, and `capped` says that happened.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/app.h"

namespace quarrow::commands {

struct States;

inline constexpr size_t FIND_LIMIT = 10000;

struct FindState {
  std::mutex mu;
  uint64_t last_id = 0;                       // under mu
  std::shared_ptr<std::atomic<bool>> cancel;  // of the latest find; under mu
  uint64_t running = 0;                       // its id; under mu
};

// {"find_id"}, or the refusal (no tree, another epoch, an empty pattern).
Result<nlohmann::ordered_json> find_entries(const std::shared_ptr<AppHandle>& app,
                                            const std::shared_ptr<States>& states, uint64_t epoch,
                                            const std::string& pattern, bool by_disk);

// Stops the find `find_id` if it still runs; its find_done still comes.
void cancel_find(States& states, uint64_t find_id);

}  // namespace quarrow::commands
