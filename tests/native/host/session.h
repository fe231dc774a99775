// One quarrow-host driven call by call, with the helpers the Trash tests
// share: snapshots of folders, whole-tree pages, fresh scans to compare.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "du.h"
#include "host_process.h"

namespace qsession {

namespace fs = std::filesystem;
using namespace qhost;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything below `root` as (relative path → kind and content): folders,
// links with their targets, files with their bytes. Equal snapshots mean
// equal trees, byte for byte.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const auto rel = fs::relative(it->path(), root).string();
    const auto st = it->symlink_status();
    if (fs::is_symlink(st))
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st))
      out[rel] = "dir";
    else
      out[rel] = "file:" + slurp(it->path().string());
  }
  return out;
}

// One host, one call at a time; events are collected on the way.
class Session {
 public:
  explicit Session(const TempDir& home) : h_(home) {}
  ~Session() {
    h_.close_input();
    h_.rest();
    EXPECT_EQ(h_.wait_exit(), 0);
  }

  json call(const std::string& cmd, const json& args = json::object()) {
    const int id = ++id_;
    h_.send(json{{"id", id}, {"cmd", cmd}, {"args", args}});
    while (auto l = h_.line()) {
      auto j = json::parse(*l);
      if (j.contains("event")) {
        events_.push_back(j);
      } else if (j["id"] == id) {
        return j;
      }
    }
    ADD_FAILURE() << "no reply to " << cmd;
    return json();
  }
  // The answer of a call that must succeed.
  json ok(const std::string& cmd, const json& args) {
    auto r = call(cmd, args);
    EXPECT_EQ(r["ok"], true) << cmd << " " << args.dump() << ": " << r.dump();
    return r["result"];
  }
  // The error of a call that must fail; its code is last_code() after.
  std::string refused(const std::string& cmd, const json& args) {
    auto r = call(cmd, args);
    EXPECT_EQ(r["ok"], false) << cmd << " " << args.dump() << ": " << r.dump();
    last_code_ = r.value("code", "");
    return r.value("error", "");
  }
  const std::string& last_code() const { return last_code_; }

  // Starts a scan and, unless told not to, waits for its final event.
  uint64_t scan(const std::string& path, bool wait = true, const json& more = json::object()) {
    json args = more;
    args["path"] = path;
    const json started = ok("start_scan", args);
    const uint64_t epoch = started.is_object() ? started.value("epoch", uint64_t{0}) : 0;
    EXPECT_EQ(epoch, ++epoch_) << "the host numbers its scans 1, 2, ...";
    while (wait && !final_of(epoch)) {
      auto l = h_.line();
      if (!l) break;
      events_.push_back(json::parse(*l));
    }
    return epoch;
  }
  bool final_of(uint64_t epoch) const {
    for (const auto& e : events_) {
      const auto& p = e["payload"];
      if (e["event"] == "scan_event" && p["epoch"] == epoch &&
          (p["t"] == "done" || p["t"] == "cancel"))
        return true;
    }
    return false;
  }
  void wait_final(uint64_t epoch) {
    while (!final_of(epoch)) {
      auto l = h_.line();
      ASSERT_TRUE(l) << "no final event for " << epoch;
      events_.push_back(json::parse(*l));
    }
  }
  // The final event of a scan that ended.
  json final_event(uint64_t epoch) const {
    for (const auto& e : events_) {
      const auto& p = e["payload"];
      if (e["event"] == "scan_event" && p["epoch"] == epoch && p["t"] == "done") return p;
    }
    return json();
  }
  const std::vector<json>& events() const { return events_; }
  pid_t pid() const { return h_.pid(); }
  // Reads lines until an event `name` whose payload passes `want`.
  template <class Want>
  void wait_for(const std::string& name, Want&& want) {
    auto seen = [&] {
      for (const auto& e : events_)
        if (e["event"] == name && want(e["payload"])) return true;
      return false;
    };
    while (!seen()) {
      auto l = h_.line();
      ASSERT_TRUE(l) << "no event " << name;
      events_.push_back(json::parse(*l));
    }
  }
  std::vector<json> tree_changes() const {
    std::vector<json> out;
    for (const auto& e : events_)
      if (e["event"] == "tree_changed") out.push_back(e["payload"]);
    return out;
  }

  // A folder's page, with what differs between two scans of the same tree
  // taken out: node indices, the epoch, and the order of folders that came
  // back (appended, where a new scan lists them in disk order).
  json page(uint64_t epoch, uint32_t idx = 0) {
    json p = ok("list_children", {{"epoch", epoch}, {"idx", idx}});
    p.erase("epoch");
    p.erase("idx");
    auto& items = p["items"];
    for (auto& i : items) i.erase("idx");
    std::sort(items.begin(), items.end(),
              [](const json& a, const json& b) { return a.dump() < b.dump(); });
    return p;
  }
  uint32_t idx_of(uint64_t epoch, const std::string& name, uint32_t in = 0) {
    json p = ok("list_children", {{"epoch", epoch}, {"idx", in}});
    for (const auto& i : p["items"])
      if (i["n"] == name && i.contains("idx")) return i["idx"].get<uint32_t>();
    ADD_FAILURE() << "no folder " << name;
    return 0;
  }

 private:
  Host h_;
  int id_ = 0;
  uint64_t epoch_ = 0;
  std::string last_code_;
  std::vector<json> events_;
};

// Every folder of the tree, by path, as page() gives it.
inline std::map<std::string, json> whole_tree(Session& s, uint64_t epoch) {
  std::map<std::string, json> out;
  std::vector<uint32_t> todo{0};
  while (!todo.empty()) {
    const uint32_t idx = todo.back();
    todo.pop_back();
    const json raw = s.ok("list_children", {{"epoch", epoch}, {"idx", idx}});
    for (const auto& i : raw["items"])
      if (i.contains("idx")) todo.push_back(i["idx"].get<uint32_t>());
    json p = s.page(epoch, idx);
    out[p["path"].get<std::string>()] = p;
  }
  return out;
}

}  // namespace qsession
