#include "commands/children.h"

#include <algorithm>
#include <queue>
#include <vector>

#include "base/format.h"
#include "scanner/scanner.h"
#include "scanner/text.h"
#include "scanner/tree.h"

namespace quarrow::commands {

uint32_t effective_row_cap(std::optional<uint32_t> cap) {
  if (!cap) return DEFAULT_ROW_CAP;
  return std::clamp(*cap, MIN_ROW_CAP, MAX_ROW_CAP);
}

Result<nlohmann::ordered_json> list_children(TreeState& trees, uint64_t epoch, uint32_t idx,
                                             std::optional<uint32_t> cap, bool by_disk) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();

  nlohmann::ordered_json page;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  std::string path;
  bool mount = false;
  std::string fs_path;  // differs from `path` only for names that are not UTF-8
  size_t root_len = 0;
  {
    std::lock_guard lk(tree->lock);
    const auto& t = tree->tree;
    if (idx >= t.size()) {
      return fail<ErrorCode::IdxOutOfRange>(idx, t.size());
    }
    // A folder moved to the Trash: its rows would bring it back to the page.
    if (t.node(idx).detached) return fail<ErrorCode::NodeDetached>(idx);
    path = t.path_of(idx);
    fs_path = t.fs_path_of(idx);
    root_len = t.fs_name(0).size();
    const auto& node = t.node(idx);
    for (auto child : t.children(idx)) {
      items.push_back(scanner::ChildMeta::from_node(t, child).to_json());
    }
    page["epoch"] = epoch;
    page["idx"] = idx;
    page["path"] = path;
    page["s"] = node.size;
    page["disk"] = node.disk;
    page["files"] = node.files;
    page["dirs"] = node.dirs;
    page["done"] = node.done;
    page["denied"] = node.denied;
    page["timed_out"] = node.timed_out;
    if (node.mount) {
      page["mount"] = std::string(t.mount_type(idx));
      mount = true;
    }
  }

  // Only the time limit may cut this listing short; whether it was denied
  // or timed out now is not this page's business (the node says what the
  // scan saw). Below the root no link is followed: a folder swapped for one
  // since the scan lists nothing from elsewhere.
  // A mount point the scan did not enter lists nothing either: its files
  // are not part of this scan.
  scanner::DirListing listing;
  if (tree->imported) {
    // An opened scan's files are its own (never changed once shared).
    tree->imported->files.for_each(idx, [&](const scanner::StoredFile& f, uint64_t i) {
      if (f.flags & scanner::FILE_EXCLUDED) return;
      scanner::ChildBrief b;
      b.name = scanner::lossy_utf8(f.name_view());
      b.size = f.size;
      b.disk = f.disk;
      b.is_symlink = false;
      if (const auto* l =
              (f.flags & scanner::FILE_LINKED) ? tree->imported->files.link_of(i) : nullptr) {
        b.key = l->key;
        b.nlink = std::max<uint64_t>(l->nlink, 2);
      }
      listing.entries.push_back(std::move(b));
    });
  } else if (!mount) {
    listing = scanner::enum_dir(fs_path, scanner::CANCEL_FALSE, root_len);
  }
  std::vector<scanner::ChildBrief> files;
  files.reserve(listing.entries.size());
  for (auto& e : listing.entries) {
    // Real subdirectories are directory rows already, or will be once the
    // scan reaches them. Links to directories stay as file rows.
    if (e.is_dir && !e.is_symlink) continue;
    files.push_back(std::move(e));
  }
  auto paged = scanner::page_files(std::move(files), effective_row_cap(cap), by_disk);
  std::vector<scanner::ChildMeta> rows;
  rows.reserve(paged.entries.size());
  bool shared_names = false;
  for (const auto& e : paged.entries) {
    rows.push_back(scanner::ChildMeta::from_brief(e, paged.folded_count));
    shared_names = shared_names || rows.back().nlink;
  }
  if (shared_names) {
    // Where each file with several names is counted, as the figures above.
    std::lock_guard lk(tree->lock);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].nlink) rows[i].counted_at = tree->tree.counted_path(paged.entries[i].key);
    }
  }
  for (const auto& r : rows) items.push_back(r.to_json());
  page["items"] = std::move(items);
  page["files_total"] = paged.total;
  return page;
}

Result<nlohmann::ordered_json> list_unreadable(TreeState& trees, uint64_t epoch) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  uint64_t total = 0;
  std::lock_guard lk(tree->lock);
  const auto& t = tree->tree;
  // Walked down from the root, so folders moved to the Trash are left out
  // and the list comes in the order of the tree.
  std::vector<scanner::NodeIdx> stack{0};
  while (!stack.empty()) {
    const scanner::NodeIdx idx = stack.back();
    stack.pop_back();
    const auto& n = t.node(idx);
    if (n.mount) continue;
    if (n.denied || n.timed_out) {
      if (++total <= MAX_UNREADABLE_ROWS) {
        nlohmann::ordered_json row;
        row["idx"] = idx;
        row["path"] = t.path_of(idx);
        row["reason"] = n.denied ? "denied" : "timed_out";
        items.push_back(std::move(row));
      }
    }
    const auto kids = t.child_list(idx);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  nlohmann::ordered_json out;
  out["epoch"] = epoch;
  out["items"] = std::move(items);
  out["total"] = total;
  return out;
}

Result<Subtree> list_subtree(TreeState& trees, uint64_t epoch, uint32_t idx, uint64_t min_bytes,
                             uint32_t max_nodes, bool by_disk) {
  auto found = tree_of(trees, epoch);
  if (!found) return found.failure();
  const scanner::TreeRef tree = std::move(found).value();
  std::lock_guard lk(tree->lock);
  const auto& t = tree->tree;
  if (idx >= t.size()) return fail<ErrorCode::IdxOutOfRange>(idx, t.size());
  if (t.node(idx).detached) return fail<ErrorCode::NodeDetached>(idx);

  using Entry = std::pair<uint64_t, scanner::NodeIdx>;
  auto smaller = [](const Entry& a, const Entry& b) {
    return a.first != b.first ? a.first < b.first : a.second > b.second;
  };
  std::priority_queue<Entry, std::vector<Entry>, decltype(smaller)> todo(smaller);

  Subtree out;
  out.epoch = epoch;
  out.idx = idx;
  out.rows.reserve(std::min<size_t>(max_nodes, t.size()));
  // The one pass over a folder's children both queues them and takes
  // their figures off the folder's for its own files.
  auto list = [&](scanner::NodeIdx i) {
    const auto& n = t.node(i);
    SubtreeRow& r = out.rows.emplace_back();
    r.idx = i;
    r.parent = i == idx ? scanner::NO_PARENT : n.parent;
    r.n = t.name(i);
    r.s = r.own_s = n.size;
    r.disk = r.own_disk = n.disk;
    r.files = n.files;
    r.dirs = n.dirs;
    r.flags = (n.denied ? SUBTREE_DENIED : 0) | (n.timed_out ? SUBTREE_TIMED_OUT : 0) |
              (n.mount ? SUBTREE_MOUNT : 0) | (n.done ? 0 : SUBTREE_PENDING);
    if (n.mount) r.mount = t.mount_type(i);
    for (auto c : t.children(i)) {
      const auto& k = t.node(c);
      r.own_s = r.own_s > k.size ? r.own_s - k.size : 0;
      r.own_disk = r.own_disk > k.disk ? r.own_disk - k.disk : 0;
      todo.emplace(by_disk ? k.disk : k.size, c);
    }
  };

  // Largest first, best first: a folder is only reached through its
  // parent, so every listed folder's parent is listed before it.
  list(idx);
  while (!todo.empty()) {
    const auto [size, i] = todo.top();
    // The queue gives the largest first, so once one folder is left out
    // every folder still queued is too, and none of theirs is ever queued.
    if (size < min_bytes || out.rows.size() >= max_nodes) {
      out.left_out = todo.size();
      break;
    }
    todo.pop();
    list(i);
  }
  return out;
}

namespace {

// JSON text written by hand for the one answer too large to build as
// values first. Strings are valid UTF-8 already (names went through
// lossy_utf8); only what JSON requires is escaped.
class JsonText {
 public:
  explicit JsonText(size_t reserve) { out_.reserve(reserve); }
  JsonText& raw(std::string_view s) {
    append(s.data(), s.size());
    return *this;
  }
  JsonText& number(uint64_t v) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* p = end;
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    append(p, static_cast<size_t>(end - p));
    return *this;
  }
  JsonText& string(std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out_.push_back('"');
    size_t plain = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      append(s.data() + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"':
          raw("\\\"");
          break;
        case '\\':
          raw("\\\\");
          break;
        case '\b':
          raw("\\b");
          break;
        case '\f':
          raw("\\f");
          break;
        case '\n':
          raw("\\n");
          break;
        case '\r':
          raw("\\r");
          break;
        case '\t':
          raw("\\t");
          break;
        default: {
          const char hex[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
          append(hex, sizeof hex);
        }
      }
    }
    append(s.data() + plain, s.size() - plain);
    out_.push_back('"');
    return *this;
  }
  std::vector<uint8_t> take() { return std::move(out_); }

 private:
  void append(const char* p, size_t n) { out_.insert(out_.end(), p, p + n); }
  // Bytes, not a string: the answer travels as binary data (base/reply.h).
  std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> subtree_text(const Subtree& answer) {
  JsonText j(answer.rows.size() * 160 + 64);
  j.raw("{\"epoch\":").number(answer.epoch).raw(",\"idx\":").number(answer.idx);
  j.raw(",\"items\":[");
  bool first = true;
  for (const auto& r : answer.rows) {
    j.raw(first ? "{\"idx\":" : ",{\"idx\":");
    first = false;
    if (r.change == SubtreeRow::Change::Gone) {
      j.raw("null,\"parent\":").number(r.parent).raw(",\"n\":").string(r.n);
      j.raw(",\"s\":0,\"disk\":0,\"gone\":true");
    } else {
      j.number(r.idx).raw(",\"parent\":");
      if (r.parent == scanner::NO_PARENT)
        j.raw("null");
      else
        j.number(r.parent);
      j.raw(",\"n\":").string(r.n);
      j.raw(",\"s\":").number(r.s).raw(",\"disk\":").number(r.disk);
      j.raw(",\"files\":").number(r.files).raw(",\"dirs\":").number(r.dirs);
      j.raw(",\"own_s\":").number(r.own_s).raw(",\"own_disk\":").number(r.own_disk);
      j.raw(",\"flags\":").number(r.flags);
      if (r.flags & SUBTREE_MOUNT) j.raw(",\"mount\":").string(r.mount);
      if (r.change == SubtreeRow::Change::New) j.raw(",\"new\":true");
    }
    if (r.change == SubtreeRow::Change::Was || r.change == SubtreeRow::Change::Gone) {
      j.raw(",\"was\":{\"bytes\":").number(r.was_bytes);
      j.raw(",\"disk\":").number(r.was_disk).raw(",\"files\":").number(r.was_files).raw("}");
    }
    j.raw("}");
  }
  j.raw("],\"left_out\":").number(answer.left_out).raw("}");
  return j.take();
}

}  // namespace quarrow::commands
