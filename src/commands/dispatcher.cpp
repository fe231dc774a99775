#include "commands/dispatcher.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/format.h"
#include "base/logging.h"
#include "base/thread.h"
#include "commands/args.h"
#include "commands/children.h"
#include "commands/compare.h"
#include "commands/desktop.h"
#include "commands/export.h"
#include "commands/find.h"
#include "commands/paths.h"
#include "commands/saved_scan.h"
#include "commands/scan_control.h"
#include "commands/spool.h"
#include "commands/trash.h"
#include "scanner/text.h"
#include "scanner/volumes.h"

namespace quarrow::commands {

namespace {

std::string not_found(const std::string& name) {
  return base::format("command `{}` not found", name);
}

// Nothing may escape a command: on the event loop it would unwind into the
// toolkit's C frames, on the lane it would leave the page's call unanswered.
void run_guarded(const Handler& handler, const nlohmann::json& args, const CallContext& ctx,
                 const Reply& reply) {
  try {
    handler(args, ctx, reply);
  } catch (const ArgError& e) {
    reply(fail(e.what()));
  } catch (const std::exception& e) {
    reply(fail(std::string(e.what())));
  }
}

// The page's advice for the report's rows: {path: {"state", "text"}}.
// Anything else there is left out; a state is a word, never markup.
report::Verdicts read_verdicts(const nlohmann::json& args) {
  report::Verdicts out;
  if (!args.is_object()) return out;
  auto it = args.find("verdicts");
  if (it == args.end() || !it->is_object()) return out;
  for (const auto& [path, v] : it->items()) {
    if (!v.is_object()) continue;
    auto state = v.find("state");
    auto text = v.find("text");
    if (state == v.end() || text == v.end() || !state->is_string() || !text->is_string()) continue;
    std::string word;
    for (char c : state->get<std::string>()) {
      if (c >= 'a' && c <= 'z') word += c;
    }
    out[path] = report::Verdict{word, text->get<std::string>()};
  }
  return out;
}

// One history entry as the pages read it; the root in display form.
nlohmann::ordered_json history_json(const history::EntryInfo& e) {
  return {{"id", e.id},
          {"root", scanner::lossy_utf8(e.root)},
          {"time", e.time},
          {"one_file_system", e.one_file_system},
          {"size_mode", e.size_mode},
          {"bytes", e.totals.bytes},
          {"disk", e.totals.disk},
          {"files", e.totals.files},
          {"dirs", e.totals.dirs}};
}

// Roots `scan_history` lists when not told how many.
constexpr unsigned DEFAULT_HISTORY_LATEST = 20;

}  // namespace

Dispatcher::Dispatcher(std::shared_ptr<AppHandle> app, std::shared_ptr<States> states,
                       Platform platform)
    : app_(std::move(app)), states_(std::move(states)), platform_(std::move(platform)) {
  if (!platform_.launcher) platform_.launcher = system_launcher();
  if (platform_.drive_source.empty()) platform_.drive_source = scanner::default_drive_source();

  // Handlers capture copies of the shared pointers, not `this`: the shell
  // may hand a reply to another thread after the call.
  auto app_ref = app_;
  auto st = states_;
  auto launcher = platform_.launcher;
  auto drives = platform_.drive_source;
  using json = nlohmann::json;
  using ojson = nlohmann::ordered_json;

  add("start_scan", CommandKind::Lane,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        ArgReader a("start_scan", args);
        auto path = a.str("path");
        StartOptions options;
        options.one_file_system = a.opt_bool("one_file_system").value_or(true);
        options.history = a.opt_bool("history").value_or(st->history.by_default.load());
        if (auto mode = a.opt_str("size_mode")) {
          if (*mode != "disk" && *mode != "apparent") {
            return reply(fail(base::format(
                "start_scan: size_mode must be \"disk\" or \"apparent\", not \"{}\"", *mode)));
          }
          options.size_mode = *mode;
        }
        auto started = start_scan(app_ref, st, path, options);
        if (!started) return reply(started.failure());
        reply(ojson{{"epoch", started.value()}});
      });
  // The page took what a second launch handed over (Server::
  // scan_handed_over): a folder scanned by its bytes, or a saved scan
  // opened, once. On a thread of its own, as open_scan is: reading a file
  // must not hold up the lane serving the scan on screen.
  add("scan_handed_over", CommandKind::Async,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        auto id = ArgReader("scan_handed_over", args).u64("id");
        std::optional<std::string> path;
        bool open = false;
        {
          std::lock_guard lk(st->hand_over.mu);
          if (id == st->hand_over.id) {
            path.swap(st->hand_over.path);
            open = st->hand_over.open_scan;
          }
        }
        if (!path) return reply(fail(HAND_OVER_GONE));
        if (open) {
          auto opened = open_scan(app_ref, st, *path);
          discard_if_spooled(*path);
          return reply(std::move(opened));
        }
        StartOptions options;
        options.history = st->history.by_default.load();
        auto started = start_scan(app_ref, st, *path, options);
        if (!started) return reply(started.failure());
        reply(ojson{{"epoch", started.value()}});
      });
  // The offer still waiting, for a page that was not yet listening when it
  // was made (a second launch in the first moments of the first).
  add("pending_hand_over", CommandKind::Lane,
      [st](const json& args, const CallContext&, Reply reply) {
        no_args("pending_hand_over", args);
        std::lock_guard lk(st->hand_over.mu);
        if (!st->hand_over.path) return reply(nullptr);
        reply(ojson{{"id", st->hand_over.id},
                    {"path", scanner::lossy_utf8(*st->hand_over.path)},
                    {"open_scan", st->hand_over.open_scan}});
      });
  // A saved scan opened: read on a thread of its own, so the lane goes on
  // serving the scan on screen until the new one is whole.
  add("open_scan", CommandKind::Async,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        auto path = ArgReader("open_scan", args).str("path");
        reply(open_scan(app_ref, st, path));
      });
  add("save_scan", CommandKind::Async,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        ArgReader a("save_scan", args);
        const auto epoch = a.u64("epoch");
        auto path = a.str("path");
        reply(save_scan(app_ref, st, epoch, path));
      });
  add("scan_origin", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    reply(scan_origin(*st, ArgReader("scan_origin", args).u64("epoch")));
  });
  // The scan history (history/recorder.h): whether finished scans are kept
  // and how many per root; the entries of a root; forgetting them.
  add("set_history", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("set_history", args);
    auto& recorder = *st->history.recorder;
    const bool keep = a.opt_bool("keep").value_or(recorder.keeping());
    const unsigned max = a.opt_u32("max").value_or(recorder.max_entries());
    if (max == 0) return reply(fail("set_history: max must be at least 1"));
    recorder.set_keep(keep, max);
    reply(ojson{{"keep", recorder.keeping()},
                {"max", recorder.max_entries()},
                {"available", recorder.available()}});
  });
  // With a path, that root's entries; without, the newest entry of every
  // root (what the welcome screen lists, whoever kept the scans) and how
  // many are stored in all.
  add("scan_history", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("scan_history", args);
    if (auto path = a.opt_str("path")) {
      auto listed = st->history.recorder->list(*path);
      if (!listed) return reply(fail(listed.problem->text));
      ojson out = ojson::array();
      for (const auto& e : *listed.value) out.push_back(history_json(e));
      return reply(std::move(out));
    }
    const unsigned limit = a.opt_u32("limit").value_or(DEFAULT_HISTORY_LATEST);
    auto latest = st->history.recorder->latest(limit);
    if (!latest) return reply(fail(latest.problem->text));
    ojson entries = ojson::array();
    for (const auto& l : latest.value->entries) {
      auto e = history_json(l.info);
      if (l.before) {
        const auto& now = l.info.totals;
        const auto& was = *l.before;
        auto diff = [](uint64_t n, uint64_t w) {
          return static_cast<int64_t>(n) - static_cast<int64_t>(w);
        };
        e["change"] = ojson{{"bytes", diff(now.bytes, was.bytes)},
                            {"disk", diff(now.disk, was.disk)},
                            {"files", diff(now.files, was.files)},
                            {"dirs", diff(now.dirs, was.dirs)}};
      } else {
        e["change"] = nullptr;
      }
      entries.push_back(std::move(e));
    }
    reply(ojson{{"entries", std::move(entries)}, {"stored", latest.value->stored}});
  });
  add("forget_history", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    auto path = ArgReader("forget_history", args).opt_str("path");
    auto gone = st->history.recorder->forget(path);
    if (!gone) return reply(fail(gone.problem->text));
    reply(ojson{{"forgotten", *gone.value}});
  });
  // On a thread of its own: a saved scan as the base is read whole first.
  add("set_compare", CommandKind::Async, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("set_compare", args);
    const auto epoch = a.u64("epoch");
    reply(set_compare(*st, epoch, a.any("base")));
#if defined(__GLIBC__)
    // Reading the base went through many small allocations (a string per
    // name) that would otherwise stay with the process; after the answer,
    // so the page does not wait for it.
    ::malloc_trim(0);
#endif
  });
  add("scan_snapshot", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    no_args("scan_snapshot", args);
    reply(scan_snapshot(*st));
  });
  add("cancel_scan", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    no_args("cancel_scan", args);
    cancel_scan(*st);
    reply(nullptr);
  });
  add("set_paused", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    bool paused = ArgReader("set_paused", args).boolean("paused");
    set_paused(*st, paused);
    reply(nullptr);
  });
  add("is_scanning", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    no_args("is_scanning", args);
    reply(is_scanning(*st));
  });
  add("scan_heartbeat", CommandKind::Sync, [st](const json& args, const CallContext&, Reply reply) {
    no_args("scan_heartbeat", args);
    scan_heartbeat(*st);
    reply(nullptr);
  });
  add("smoke_done", CommandKind::Lane,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        const auto& stats = ArgReader("smoke_done", args).any("stats");
        // Only the self-check ends the process from a page; in an ordinary
        // run this would let any page print a result line and exit 0.
        if (!st->smoke.on->load()) {
          QLOG_WARN("brelt::commands", "smoke_done refused: not in self-check mode");
          reply(fail(SMOKE_DONE_REFUSED));
          return;
        }
        smoke_done(*app_ref, *st, stats);
      });
  add("debug_log", CommandKind::Lane, [](const json& args, const CallContext&, Reply reply) {
    auto msg = ArgReader("debug_log", args).str("msg");
    QLOG_INFO("frontend", "{}", msg);
    reply(nullptr);
  });
  add("is_smoke_mode", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    no_args("is_smoke_mode", args);
    reply(st->smoke.on->load());
  });
  add("list_children", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("list_children", args);
    auto epoch = a.u64("epoch");
    auto idx = a.u32("idx");
    auto cap = a.opt_u32("cap");
    auto page = list_children(st->tree, epoch, idx, cap, a.by_disk("by"));
    if (!page) return reply(page.failure());
    decorate_children(*st, epoch, page.value());
    reply(std::move(page).value());
  });
  add("list_subtree", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("list_subtree", args);
    const auto epoch = a.u64("epoch");
    const auto idx = a.u32("idx");
    const auto min_bytes = a.u64("min_bytes");
    const auto max_nodes = std::min(a.u32("max_nodes"), MAX_SUBTREE_NODES);
    auto rows = list_subtree(st->tree, epoch, idx, min_bytes, std::max<uint32_t>(max_nodes, 1),
                             a.by_disk("by"));
    if (!rows) return reply(rows.failure());
    decorate_subtree(*st, epoch, rows.value());
    reply(json_text(subtree_text(rows.value())));
  });
  add("find_entries", CommandKind::Lane,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        ArgReader a("find_entries", args);
        const auto epoch = a.u64("epoch");
        const auto pattern = a.str("pattern");
        const bool by_disk = !a.opt_str("by") || a.by_disk("by");
        reply(find_entries(app_ref, st, epoch, pattern, by_disk));
      });
  add("cancel_find", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    cancel_find(*st, ArgReader("cancel_find", args).u64("find_id"));
    reply(nullptr);
  });
  add("list_unreadable", CommandKind::Lane,
      [st](const json& args, const CallContext&, Reply reply) {
        reply(list_unreadable(st->tree, ArgReader("list_unreadable", args).u64("epoch")));
      });
  add("list_drives", CommandKind::Async,
      [drives](const json& args, const CallContext&, Reply reply) {
        no_args("list_drives", args);
        ojson out = ojson::array();
        for (const auto& d : scanner::list_drives(drives)) out.push_back(d.to_json());
        reply(out);
      });
  add("report_rows", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("report_rows", args);
    const auto epoch = a.u64("epoch");
    const bool by_disk = !a.opt_str("by") || a.by_disk("by");
    reply(report_rows(st->tree, epoch, by_disk));
  });
  add("export_scan_report", CommandKind::Lane,
      [app_ref, st](const json& args, const CallContext&, Reply reply) {
        ArgReader a("export_scan_report", args);
        auto epoch = a.u64("epoch");
        auto lang = a.str("lang");
        auto docs = app_ref->documents_dir();
        if (!docs) return reply(fail<ErrorCode::NoDocumentsDir>(docs.error()));
        // The page names the size it shows; without one (older callers), the
        // size on disk, which is what the window shows by default.
        const bool by_disk = !a.opt_str("by") || a.by_disk("by");
        reply(export_report(st->tree, epoch, lang, docs.value(), base::logging::local_now(),
                            by_disk, read_verdicts(args)));
      });
  // The page learns of the change from the answer; tree_changed tells every
  // page to fetch its folders again, once for the entry's place and once
  // for each other folder that changed (a Trash below the root). The events
  // go first, so a reader of quarrow-host has them once the answer is in.
  auto tree_edit = [app_ref, st](const char* name, auto edit) {
    return [app_ref, st, name, edit](const json& args, const CallContext&, Reply reply) {
      ArgReader a(name, args);
      auto epoch = a.u64("epoch");
      auto path = a.str("path");
      if (auto tree = tree_of(st->tree, epoch)) {
        if (auto disk = needs_disk(tree.value(), saved_text::TRASH); !disk)
          return reply(fail(disk.error()));
      }
      auto done = edit(*st, epoch, path);
      if (!done) return reply(done.failure());
      auto tell = [&](const std::string& changed_path) {
        json changed = json::object();
        changed["epoch"] = epoch;
        changed["path"] = changed_path;
        app_ref->emit("tree_changed", changed);
      };
      tell(path);
      // A Trash below the root changed too; its pages are fetched by its path.
      for (const auto& also : done.value().also_changed) tell(also);
      reply(done.value().figures);
    };
  };
  add("trash_entry", CommandKind::Lane, tree_edit("trash_entry", trash_entry));
  add("restore_entry", CommandKind::Lane, tree_edit("restore_entry", restore_entry));
  add("trash_preview", CommandKind::Lane, [st](const json& args, const CallContext&, Reply reply) {
    ArgReader a("trash_preview", args);
    auto epoch = a.u64("epoch");
    auto path = a.str("path");
    if (auto tree = tree_of(st->tree, epoch)) {
      if (auto disk = needs_disk(tree.value(), saved_text::TRASH); !disk)
        return reply(fail(disk.error()));
    }
    reply(trash_preview(*st, epoch, path));
  });
  add("open_explorer", CommandKind::Lane,
      [launcher, st](const json& args, const CallContext&, Reply reply) {
        auto path = ArgReader("open_explorer", args).str("path");
        // An entry of an opened scan names a place on another machine (or
        // one gone since): nothing here to show.
        if (auto refused = needs_disk_below(*st, path); !refused)
          return reply(fail(refused.error()));
        // The page offers the path of a folder no program here could show.
        auto unshown = open_explorer(*launcher, path);
        if (!unshown) return reply(nullptr);
        ojson out;
        out["folder"] = scanner::lossy_utf8(*unshown);
        reply(out);
      });
  add("open_log_dir", CommandKind::Lane,
      [launcher](const json& args, const CallContext&, Reply reply) {
        no_args("open_log_dir", args);
        reply(open_log_dir(*launcher));
      });
  // The page expands "~" with it, offers it first in the welcome list and
  // applies the home rules below it wherever it lies. Written as the scan
  // events write paths, so that the page can compare it with theirs.
  add("home_folder", CommandKind::Lane, [](const json& args, const CallContext&, Reply reply) {
    no_args("home_folder", args);
    auto home = home_folder();
    if (!home || home->empty() || (*home)[0] != '/') return reply(nullptr);
    reply(scanner::lossy_utf8(*home));
  });
  add("show_notification", CommandKind::Lane,
      [launcher](const json& args, const CallContext&, Reply reply) {
        ArgReader a("show_notification", args);
        auto summary = a.str("summary");
        auto body = a.str("body");
        reply(launcher->notify(summary, body));
      });
  add("load_user_rules", CommandKind::Lane,
      [app_ref](const json& args, const CallContext&, Reply reply) {
        no_args("load_user_rules", args);
        reply(load_user_rules({user_rules_dir(), app_ref->executable_dir()}));
      });
}

void Dispatcher::add(const std::string& name, CommandKind kind, Handler handler) {
  table_[name] = Entry{kind, std::move(handler)};
}

bool Dispatcher::has(const std::string& name) const {
  return table_.count(name) != 0;
}

CommandKind Dispatcher::kind(const std::string& name) const {
  auto it = table_.find(name);
  return it == table_.end() ? CommandKind::Lane : it->second.kind;
}

void Dispatcher::dispatch(const std::string& name, const nlohmann::json& args,
                          const CallContext& ctx, const Reply& reply) const {
  auto it = table_.find(name);
  if (it == table_.end()) {
    reply(fail(not_found(name)));
    return;
  }
  run_guarded(it->second.handler, args, ctx, reply);
}

void Dispatcher::submit(const std::string& name, nlohmann::json args, const CallContext& ctx,
                        Reply reply) const {
  auto it = table_.find(name);
  if (it == table_.end()) {
    lane_->post([reply = std::move(reply), error = not_found(name)] { reply(fail(error)); });
    return;
  }
  // Tasks hold a copy of the handler, not `this`: an Async thread may
  // outlive the dispatcher's host.
  const Handler& handler = it->second.handler;
  switch (it->second.kind) {
    case CommandKind::Sync:
      run_guarded(handler, args, ctx, reply);
      break;
    case CommandKind::Lane:
      lane_->post([handler, args = std::move(args), ctx, reply = std::move(reply)] {
        run_guarded(handler, args, ctx, reply);
      });
      break;
    case CommandKind::Async:
      async_->enter();
      base::spawn_detached(
          [handler, args = std::move(args), ctx, reply = std::move(reply), async = async_] {
            run_guarded(handler, args, ctx, reply);
            async->leave();
          });
      break;
  }
}

void Dispatcher::wait_idle() const {
  lane_->wait_idle();
  async_->wait_idle();
}

}  // namespace quarrow::commands
