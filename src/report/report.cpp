/*
 * Turns a scan tree into two exports. For the page, summarize and top_dirs walk the tree into
 * plain rows and build_html lays those out; write_csv skips the rows and streams a line per node
 * straight to its sink. The walks keep an explicit stack instead of recursing, so a deep tree uses
 * heap memory rather than call stack, and they visit a folder before its children. The page is
 * consistent only when summarize, top_dirs and build_html get the same SizeBy. Verdicts are
 * matched to rows by path, and listed_paths supplies those paths.
 */
#include "report/report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <queue>
#include <tuple>
#include <unordered_set>

#include "base/format.h"

namespace quarrow::report {

namespace {

// The path comes from the caller because top_dirs has already built it for its heap; idx must be a
// node of this tree. The row owns its strings and does not point back into the tree.
DirRow row_of(const scanner::ScanTree& tree, scanner::NodeIdx idx, std::string path) {
  const auto& n = tree.node(idx);
  return DirRow{std::move(path), n.size, n.files,
                n.dirs,          n.done, n.denied,
                n.timed_out,     n.disk, std::string(tree.mount_type(idx))};
}

// EN and ZH fill these by position, so a new label must go to the same place in the struct and in
// both tables. Text missing at the end of a table would leave a null pointer. largest and more are
// format strings and need their {} in each language.
struct Labels {
  const char *title, *generated, *summary, *root, *disk, *apparent, *files, *dirs, *denied,
      *timed_out, *mounts, *top_level, *path, *status, *largest, *unreadable, *reason, *not_entered,
      *fs_type, *more;
};

constexpr Labels EN{"Quarrow Scan Report",
                    "Generated",
                    "Summary",
                    "Scanned root",
                    "Size on disk",
                    "Apparent size",
                    "Files",
                    "Dirs",
                    "Denied directories",
                    "Timed-out directories",
                    "Mount points not entered",
                    "Top-level usage",
                    "Path",
                    "Status",
                    "Top {} directories",
                    "Folders that could not be read",
                    "Reason",
                    "Mount points not entered (not counted)",
                    "File system",
                    "… and {} more"};
constexpr Labels ZH{"Quarrow 扫描报告",
                    "生成时间",
                    "概要",
                    "扫描根",
                    "磁盘占用",
                    "表观大小",
                    "文件数",
                    "目录数",
                    "无权限目录",
                    "超时目录",
                    "未进入的挂载点",
                    "顶层占用",
                    "路径",
                    "状态",
                    "Top {} 目录",
                    "无法读取的目录",
                    "原因",
                    "未进入的挂载点（未计入）",
                    "文件系统",
                    "… 另有 {} 个"};

// Same joining rule as ScanTree::path_of, so CSV paths need no walk up the
// tree per line.
std::string join_child(const std::string& parent, const std::string& name) {
  std::string out = parent;
  // A parent that already ends in a slash gets no second one: "/" and "usr" give "/usr", while
  // "/home" and "ann" give "/home/ann".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// A range check per field, not a calendar check. Second 60 admits a leap second. The year limit
// keeps the stamps below at a fixed width.
bool civil_ok(const base::logging::DateTime& t) {
  return t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
         t.second >= 0 && t.second <= 60;
}

}  // namespace

Lang lang_from(std::string_view code) {
  return code == "en" ? Lang::En : Lang::Zh;
}

// Works in two passes: the root's direct children become sorted rows, then a walk over everything
// below the root collects the problem counts and lists. Node 0 is the root and must exist.
RootSummary summarize(const scanner::ScanTree& tree, SizeBy by) {
  RootSummary s;
  const auto& root = tree.node(0);
  s.root = tree.name(0);
  s.size = root.size;
  s.disk = root.disk;
  s.files = root.files;
  s.dirs = root.dirs;
  for (auto child : tree.children(0))
    s.top_level.push_back(row_of(tree, child, tree.path_of(child)));
  // Stable, so folders of equal size stay in the order the tree gives them and repeated reports of
  // the same tree agree.
  std::stable_sort(s.top_level.begin(), s.top_level.end(), [by](const DirRow& a, const DirRow& b) {
    return size_by(a, by) > size_by(b, by);
  });
  // The counts do not depend on the walking order; the root's own flags are
  // deliberately not counted. Only folders still in the tree (not moved to
  // the Trash since) are listed, in tree order.
  std::vector<scanner::NodeIdx> stack = tree.child_list(0);
  // The stack is popped from the back, so siblings go in reversed to come out in tree order. With
  // children A and B it holds B, A; A is popped, its own children go on top, and B waits until
  // they are done.
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const scanner::NodeIdx idx = stack.back();
    stack.pop_back();
    const auto& n = tree.node(idx);
    if (n.mount) {
      // The counter runs on after the list is full, which lets the page say how many were left
      // out: 1200 mount points give mounts 1200 and 1000 rows.
      ++s.mounts;
      if (s.mount_points.size() < LISTED_PROBLEMS)
        s.mount_points.push_back(row_of(tree, idx, tree.path_of(idx)));
      // Skips the flags and children of a mount point, so it appears in the mount list and never
      // among the unreadable folders.
      continue;
    }
    s.denied += n.denied ? 1 : 0;
    s.timed_out += n.timed_out ? 1 : 0;
    if ((n.denied || n.timed_out) && s.unreadable.size() < LISTED_PROBLEMS)
      s.unreadable.push_back(row_of(tree, idx, tree.path_of(idx)));
    const auto kids = tree.child_list(idx);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return s;
}

// Keeps at most count candidates in a heap while walking the whole tree, so memory for paths
// depends on count and not on the number of folders. The root is not a candidate. Fewer rows come
// back when the tree has fewer folders.
std::vector<DirRow> top_dirs(const scanner::ScanTree& tree, size_t count, SizeBy by) {
  using Kept = std::tuple<uint64_t, std::string, scanner::NodeIdx>;
  // Min-heap: the smallest size, then smallest path, then index, goes first.
  std::priority_queue<Kept, std::vector<Kept>, std::greater<Kept>> heap;
  // Without this the heap would stay empty, the size test below would fail for every node, and
  // top() would be called on an empty heap.
  if (count == 0) return {};

  // Pre-order matters: a later node of equal size never displaces a kept one.
  std::vector<scanner::NodeIdx> stack = tree.child_list(0);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    auto idx = stack.back();
    stack.pop_back();
    const auto& n = tree.node(idx);
    if (n.mount) continue;  // holds nothing of this scan
    const uint64_t size = by == SizeBy::Disk ? n.disk : n.size;
    // Paths are built only for nodes that get in, which on a big tree is a
    // small fraction once the heap is full.
    if (heap.size() < count) {
      heap.emplace(size, tree.path_of(idx), idx);
    } else if (size > std::get<0>(heap.top())) {
      // The smallest kept entry makes room. With count 2 and sizes 5, 3, 4 in walking order, 5 and
      // 3 fill the heap, then 4 is larger than 3 and replaces it.
      heap.pop();
      heap.emplace(size, tree.path_of(idx), idx);
    }
    // Children are walked whether or not their folder was kept, and a folder and its subfolder can
    // both end up in the list.
    const auto kids = tree.child_list(idx);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }

  std::vector<Kept> kept;
  kept.reserve(heap.size());
  while (!heap.empty()) {
    // top() gives only const access; the cast lets the path be moved out instead of copied. The
    // entry is left with a hollow path, so it has to be popped at once.
    kept.push_back(std::move(const_cast<Kept&>(heap.top())));
    heap.pop();
  }
  // The heap empties smallest first. This puts the largest first and settles ties by path, then by
  // index, so the order is fully determined.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) > std::get<0>(b);
    if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
    return std::get<2>(a) < std::get<2>(b);
  });
  std::vector<DirRow> rows;
  rows.reserve(kept.size());
  for (auto& k : kept) rows.push_back(row_of(tree, std::get<2>(k), std::move(std::get<1>(k))));
  return rows;
}

// Divides by 1024 per unit: 1023 gives "1023 B", 1536 gives "1.5 KB" and 1048576 gives "1.0 MB".
std::string size_text(uint64_t bytes) {
  if (bytes < 1024) return base::format("{} B", bytes);
  static const char* const UNITS[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // The second condition stops at the last unit, so 2048 TB is shown as "2048.0 TB" and UNITS is
  // not read past its end.
  while (v >= 1024.0 && unit + 1 < std::size(UNITS)) {
    v /= 1024.0;
    ++unit;
  }
  // to_chars, not printf: GTK sets LC_NUMERIC from the desktop, and a German
  // one would turn "1.5 KB" into "1,5 KB". Same rounding as "%.1f".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  (void)ec;  // 1 decimal of at most ~1.7e7 TB always fits
  return std::string(buf, end) + " " + UNITS[unit];
}

// The order of the tests is the order of precedence: a mount point hides all other flags, and a
// folder both denied and timed out reads as denied. An empty result means the folder was finished
// without trouble.
std::string status_text(const DirRow& row, Lang lang) {
  const bool en = lang == Lang::En;
  if (!row.mount.empty())
    return base::format(en ? "mount point ({}), not counted" : "挂载点（{}），未计入", row.mount);
  if (row.denied) return en ? "⚠ denied" : "⚠ 无权限";
  if (row.timed_out) return en ? "⚠ timed out" : "⚠ 超时";
  if (row.done) return "";
  return en ? "… in progress" : "… 进行中";
}

// Goes byte by byte; the escaped characters are ASCII, which never occurs inside a multi-byte
// UTF-8 character, so other text passes unchanged. Apply it once only, since a second pass turns
// "&lt;" into "&amp;lt;". Single quotes stay as they are, so attributes must use double quotes.
std::string html_esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Text with a comma, quote or line break is wrapped in quotes and its own quotes are doubled: a"b
// becomes "a""b". Anything else is returned unchanged.
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::vector<std::string> listed_paths(const RootSummary& s, const std::vector<DirRow>& rows) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&s.top_level, &rows, &s.unreadable, &s.mount_points}) {
    for (const auto& r : *list) {
      // The set only answers whether a path was seen; the vector keeps the order. A large
      // top-level folder is usually in rows as well and is added just the first time.
      if (seen.insert(r.path).second) out.push_back(r.path);
    }
  }
  return out;
}

// Prints rows in the order given and numbers them by position, so they must arrive sorted by the
// same size that by names. The lambdas below either append to h or return a piece of markup for
// the caller to place.
std::string build_html(const RootSummary& s, const std::vector<DirRow>& rows, Lang lang,
                       const std::string& generated, SizeBy by, const Verdicts& verdicts) {
  const Labels& L = lang == Lang::En ? EN : ZH;
  std::string h;
  h.reserve(16384 + 160 * (rows.size() + s.unreadable.size()));
  h += "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
  h += html_esc(L.title);
  h += "</title><style>body{font-family:'Segoe UI',system-ui,sans-serif;margin:32px;color:#1a1a1a;"
       "background:#fff}h1{font-size:20px}h2{font-size:15px;margin:24px 0 8px;border-bottom:1px "
       "solid #ddd;padding-bottom:4px}table{border-collapse:collapse;width:100%;font-size:13px}"
       "td,th{border:1px solid #ddd;padding:4px 8px;text-align:left}th{background:#f5f5f5}.num{"
       "text-align:right;white-space:nowrap}.warn{color:#b45309}.chosen{font-weight:600}"
       // A share bar under each size, kept when printed.
       ".bar{display:block;height:4px;margin-top:2px;background:#e5e7eb;"
       "-webkit-print-color-adjust:exact;print-color-adjust:exact}"
       ".bar>i{display:block;height:4px;background:#2563eb}"
       ".v-green{color:#047857}.v-red{color:#b91c1c}.v-yellow{color:#a16207}"
       "</style></head><body>";
  h +=
      base::format("<h1>{}</h1><p>{}: {}</p>", html_esc(L.title), html_esc(L.generated), generated);

  h += base::format("<h2>{}</h2><table>", html_esc(L.summary));
  // Only the label is escaped here; value goes in as markup, so a caller passing text must escape
  // it first, as is done for the root path.
  auto line = [&](const char* label, const std::string& value) {
    h += base::format("<tr><td>{}</td><td class=\"num\">{}</td></tr>", html_esc(label), value);
  };
  line(L.root, html_esc(s.root));
  line(L.disk, size_text(s.disk));
  line(L.apparent, size_text(s.size));
  line(L.files, std::to_string(s.files));
  line(L.dirs, std::to_string(s.dirs));
  if (s.denied != 0) line(L.denied, std::to_string(s.denied));
  if (s.timed_out != 0) line(L.timed_out, std::to_string(s.timed_out));
  if (s.mounts != 0) line(L.mounts, std::to_string(s.mounts));
  h += "</table>";

  // Both sizes in every table; the one the reader chose comes first and
  // orders the rows.
  const bool disk_first = by == SizeBy::Disk;
  const char* first_label = disk_first ? L.disk : L.apparent;
  const char* second_label = disk_first ? L.apparent : L.disk;
  const uint64_t whole = disk_first ? s.disk : s.size;
  auto bar = [&](uint64_t part) {
    // Tenths of a percent, in whole numbers: no locale can turn them into
    // "12,5".
    const uint64_t permille = whole ? std::min<uint64_t>(1000, part * 1000 / whole) : 0;
    return base::format("<span class=\"bar\"><i style=\"width:{}.{}%\"></i></span>", permille / 10,
                        permille % 10);
  };
  auto sizes = [&](const DirRow& r) {
    const uint64_t first = disk_first ? r.disk : r.size;
    return base::format("<td class=\"num chosen\">{}{}</td><td class=\"num\">{}</td>",
                        size_text(first), bar(first), size_text(disk_first ? r.size : r.disk));
  };
  // The window's advice where the page gave one; what the scan says of
  // the folder (denied, in progress, ...) after it.
  auto status = [&](const DirRow& r) {
    std::string cell;
    // The key is the path exactly as the row shows it. The state becomes part of a class name, and
    // the style sheet above has colours for green, red and yellow only.
    auto it = verdicts.find(r.path);
    if (it != verdicts.end() && !it->second.text.empty()) {
      cell = base::format("<span class=\"v-{}\">{}</span>", html_esc(it->second.state),
                          html_esc(it->second.text));
    }
    const std::string flags = status_text(r, lang);
    if (!flags.empty()) {
      if (!cell.empty()) cell += "<br>";
      cell += html_esc(flags);
    }
    return cell;
  };
  auto head = [&](bool ranked) {
    h += base::format(
        "<table><tr>{}<th>{}</th><th class=\"num\">{}</th><th class=\"num\">{}</th>"
        "<th class=\"num\">{}</th><th class=\"num\">{}</th><th>{}</th></tr>",
        ranked ? "<th>#</th>" : "", html_esc(L.path), html_esc(first_label), html_esc(second_label),
        html_esc(L.files), html_esc(L.dirs), html_esc(L.status));
  };
  // Rank 0 means no rank cell and belongs with head(false); ranks from 1 belong with head(true).
  // Mixing them would shift the cells against their headings.
  auto row = [&](const DirRow& r, size_t rank) {
    h += base::format(
        "<tr>{}<td>{}</td>{}<td class=\"num\">{}</td><td class=\"num\">{}</td>"
        "<td class=\"warn\">{}</td></tr>",
        rank ? base::format("<td>{}</td>", rank) : std::string(), html_esc(r.path), sizes(r),
        r.files, r.dirs, status(r));
  };

  h += base::format("<h2>{}</h2>", html_esc(L.top_level));
  head(false);
  for (const auto& r : s.top_level) row(r, 0);
  h += "</table>";

  // The inner call fills in the number of rows really present, so a tree with 37 folders is titled
  // "Top 37 directories" whatever limit was asked for.
  h += base::format("<h2>{}</h2>", html_esc(base::format(L.largest, rows.size())));
  head(true);
  size_t rank = 0;
  for (const auto& r : rows) row(r, ++rank);
  h += "</table>";

  // With 1200 found and 1000 listed it adds "… and 200 more". The comparison also keeps the
  // unsigned subtraction from wrapping. It writes a paragraph, so call it after the table is
  // closed.
  auto more = [&](uint64_t total, size_t listed) {
    if (total > listed)
      h += base::format("<p>{}</p>", html_esc(base::format(L.more, total - listed)));
  };
  if (!s.unreadable.empty()) {
    h += base::format("<h2>{}</h2><table><tr><th>{}</th><th>{}</th></tr>", html_esc(L.unreadable),
                      html_esc(L.path), html_esc(L.reason));
    for (const auto& r : s.unreadable) {
      h += base::format("<tr><td>{}</td><td class=\"warn\">{}</td></tr>", html_esc(r.path),
                        html_esc(status_text(r, lang)));
    }
    h += "</table>";
    more(s.denied + s.timed_out, s.unreadable.size());
  }
  if (!s.mount_points.empty()) {
    h += base::format("<h2>{}</h2><table><tr><th>{}</th><th>{}</th></tr>", html_esc(L.not_entered),
                      html_esc(L.path), html_esc(L.fs_type));
    for (const auto& r : s.mount_points) {
      h += base::format("<tr><td>{}</td><td>{}</td></tr>", html_esc(r.path), html_esc(r.mount));
    }
    h += "</table>";
    more(s.mounts, s.mount_points.size());
  }
  h += "</body></html>";
  return h;
}

// Writes the heading, the root, then each folder ahead of its children. Mount points get a line
// too, with their type in the last column, although top_dirs leaves them out.
Result<void> write_csv(const scanner::ScanTree& tree, CsvSink& out) {
  // New columns go last, so a reader of the older columns by position
  // reads the same values.
  if (auto done = out.write("path,size_bytes,files,dirs,done,denied,timed_out,disk_bytes,mount\n");
      !done)
    return done;
  // The values must stay in the order of the heading above. Path and mount type are the free text
  // among them, hence csv_field on those two.
  auto line = [&](const std::string& path, scanner::NodeIdx idx) {
    const auto& n = tree.node(idx);
    return base::format("{},{},{},{},{},{},{},{},{}\n", csv_field(path), n.size, n.files, n.dirs,
                        n.done, n.denied, n.timed_out, n.disk, csv_field(tree.mount_type(idx)));
  };
  const std::string root_name = tree.name(0);
  if (auto done = out.write(line(root_name, 0)); !done) return done;

  std::vector<std::pair<scanner::NodeIdx, std::string>> stack;
  {
    const auto kids = tree.child_list(0);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.emplace_back(*it, join_child(root_name, tree.name(*it)));
  }
  while (!stack.empty()) {
    // Moved into locals before the pop, because the entry is destroyed there and the pushes below
    // may reallocate the stack while path is still needed to build the children's paths.
    auto [idx, path] = std::move(stack.back());
    stack.pop_back();
    // A failed line is not skipped over: the rest would be a CSV with a hole
    // in it, presented to the user as a complete export.
    if (auto done = out.write(line(path, idx)); !done) return done;
    const auto kids = tree.child_list(idx);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      stack.emplace_back(*it, join_child(path, tree.name(*it)));
  }
  return {};
}

// Contains no spaces, colons or slashes, so it fits into a file name. A time out of range gives
// the fixed word "export" instead.
std::string file_stamp(const base::logging::DateTime& t) {
  if (!civil_ok(t)) return "export";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string generated_text(const base::logging::DateTime& t) {
  // An empty text leaves the page with its label and no time, rather than an impossible date.
  if (!civil_ok(t)) return "";
  // The checked ranges limit the result to 19 characters and the terminator, well within the
  // buffer.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

}  // namespace quarrow::report
