// Starting, steering and watching scans, and the event pump that carries a
// scan's events to the pages.
//
// Threading: every function here may be called from any thread. Each holds
// at most one of the ScanState and TreeState locks at a time (cancelling
// also takes the scan's pause lock inside the ScanState lock). One detached
// pump thread per scan forwards that scan's events and ends after its final
// event; States::pumps counts the live ones.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/app.h"
#include "commands/states.h"

namespace quarrow::commands {

struct StartOptions {
  // Mount points below the root are not entered (as du -x).
  bool one_file_system = true;
  // Keep the finished scan in the history (never a cancelled one).
  bool history = false;
  // The size the page shows the scan by, kept with it: "disk" or "apparent".
  std::string size_mode = "disk";
};

// Cancels the running scan, checks the path and starts a new scan with the
// next epoch, which it answers: the epoch of the scan's events and of every
// call about its tree. The error (path_missing, "路径不存在: {}") when the
// path cannot be reached; the previous scan stays cancelled then.
Result<uint64_t> start_scan(const std::shared_ptr<AppHandle>& app,
                            const std::shared_ptr<States>& states, const std::string& path,
                            const StartOptions& options = {});

// What a page that starts listening late needs to take over the latest
// scan: null when no scan has started, else {"epoch", "root", "final"} with
// the root path as the scan's start event names it and the scan's final
// event payload, or null while it runs. Read-only.
nlohmann::json scan_snapshot(States& states);

void cancel_scan(States& states);
void set_paused(States& states, bool paused);
bool is_scanning(States& states);

// Cancels the held scan if it is paused, as cancel_scan would; true when it
// did. For a host whose input has ended: nobody is left to resume the scan,
// and its final event is what the host waits for before it exits.
bool cancel_if_paused(States& states);
void scan_heartbeat(States& states);

// Called by the pump at a scan's final event (outside smoke mode). In smoke
// mode the pump prints "SMOKE_RESULT " and the final event's payload instead
// (the same JSON text the page gets and hands to smoke_done) and asks to exit.
void maybe_exit_after_scan(AppHandle& app, const States& states, bool cancelled);

// Prints "SMOKE_RESULT <json_text>" unless this process printed it already.
// Returns once the line is out, whoever printed it.
void print_smoke_result(AppHandle& app, States& states, const std::string& json_text);

// The page's end of a self-check run: logs and prints the result (once per
// process) and ends the process with status 0 without answering.
[[noreturn]] void smoke_done(AppHandle& app, States& states, const nlohmann::json& stats);

}  // namespace quarrow::commands
