#include "commands/trash_fs.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gio/gunixmounts.h>
#include <glib.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/errno_text.h"
#include "base/format.h"
#include "base/logging.h"

namespace quarrow::commands::trashfs {

namespace {

constexpr int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
constexpr std::string_view INFO_SUFFIX = ".trashinfo";

bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A folder `name` of `dir`, made (0700) when missing; never through a link.
scanner::Fd sub_folder(int dir, const char* name) {
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return {};
  return scanner::Fd(::openat(dir, name, DIR_FLAGS | O_NOFOLLOW));
}

std::string errno_now() {
  return base::errno_text(errno);
}

std::string local_stamp() {
  const std::time_t now = std::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The mount's top folder above the open folder `dir` (on mount `mnt`):
// where ".." leaves the mount, or at the system's root.
scanner::Fd mount_top(int dir, uint64_t mnt) {
  scanner::Fd cur(::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  for (int depth = 0; cur && depth < 4096; ++depth) {
    scanner::Fd up(::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!up) return cur;
    struct stat a, b;
    if (::fstat(cur.get(), &a) != 0 || ::fstat(up.get(), &b) != 0) return {};
    if (same_inode(a, b)) return cur;  // the system's root
    auto up_mnt = mount_id(up.get(), "");
    if (!up_mnt || *up_mnt != mnt) return cur;
    cur = std::move(up);
  }
  return {};
}

// GIO knows which mounts are the system's own (/dev/shm, /run, /proc, ...),
// where nothing is ever trashed.
bool system_internal(const std::string& top) {
  GUnixMountEntry* entry = g_unix_mount_for(top.c_str(), nullptr);
  if (!entry) return false;
  const bool internal = g_unix_mount_is_system_internal(entry);
  g_unix_mount_free(entry);
  return internal;
}

std::optional<TrashDir> with_parts(std::string path, std::string topdir, int trash_dir,
                                   uint64_t mnt) {
  TrashDir t;
  t.path = std::move(path);
  t.topdir = std::move(topdir);
  t.files = sub_folder(trash_dir, "files");
  t.info = sub_folder(trash_dir, "info");
  if (!t.files || !t.info) return std::nullopt;
  // Both on the entry's mount, or the move would not be one rename.
  auto f = mount_id(t.files.get(), ""), i = mount_id(t.info.get(), "");
  if (!f || !i || *f != mnt || *i != mnt) return std::nullopt;
  return t;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace

std::optional<uint64_t> mount_id(int dir, const char* name) {
  struct statx sx {};
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name ? 0 : AT_EMPTY_PATH);
  if (::statx(dir, name, flags, STATX_MNT_ID, &sx) != 0) return std::nullopt;
  if (!(sx.stx_mask & STATX_MNT_ID)) return std::nullopt;
  return sx.stx_mnt_id;
}

std::optional<std::string> fd_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string out(PATH_MAX, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), out.data(), out.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < out.size()) {
      out.resize(static_cast<size_t>(n));
      return out;
    }
    out.resize(out.size() * 2);
  }
}

scanner::Fd open_beneath(int root, const std::string& rel, bool same_mount) {
  if (rel.empty()) return scanner::Fd(::openat(root, ".", DIR_FLAGS));
  if (rel.size() < PATH_MAX) {
    struct open_how how {};
    how.flags = DIR_FLAGS;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS |
                  (same_mount ? RESOLVE_NO_XDEV : 0);
    // EAGAIN: a rename raced the lookup; the kernel asks to try again.
    for (int attempt = 0; attempt < 16; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root, rel.c_str(), &how, sizeof how);
      if (fd >= 0) return scanner::Fd(static_cast<int>(fd));
      if (errno != EAGAIN) break;
    }
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return {};
  }
  // Name by name, never through a link; a mount crossed shows as another
  // device, which the caller's identity check refuses.
  scanner::Fd cur(::openat(root, ".", DIR_FLAGS));
  size_t pos = 0;
  while (cur && pos < rel.size()) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) slash = rel.size();
    const std::string name = rel.substr(pos, slash - pos);
    pos = slash + 1;
    if (name.empty() || name == "." || name == "..") {
      errno = ENOENT;
      return {};
    }
    cur = scanner::Fd(::openat(cur.get(), name.c_str(), DIR_FLAGS | O_NOFOLLOW));
  }
  return cur;
}

Result<TrashDir> trash_for(int parent, const std::string& name, const std::string& home_trash,
                           const std::string& shown) {
  const auto none = [&] { return fail<ErrorCode::TrashNoTrash>(shown); };
  auto mnt = mount_id(parent, name.c_str());
  if (!mnt) return fail<ErrorCode::TrashFailed>(errno_now());
  // A mount point itself cannot be moved (the kernel would say busy).
  auto parent_mnt = mount_id(parent, "");
  if (!parent_mnt || *parent_mnt != *mnt)
    return fail<ErrorCode::TrashFailed>(base::errno_text(EBUSY));

  // The user's Trash, when it lies on the entry's mount: where it is or,
  // not made yet, where its nearest existing folder is.
  {
    std::string probe = home_trash;
    std::optional<uint64_t> home_mnt;
    while (!probe.empty()) {
      scanner::Fd at(::open(probe.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (at) {
        home_mnt = mount_id(at.get(), "");
        break;
      }
      if (errno != ENOENT) break;
      const size_t slash = probe.rfind('/');
      if (slash == std::string::npos || slash == 0) break;
      probe.resize(slash);
    }
    if (home_mnt && *home_mnt == *mnt) {
      if (g_mkdir_with_parents(home_trash.c_str(), 0700) != 0)
        return fail<ErrorCode::TrashFailed>(errno_now());
      scanner::Fd trash(::open(home_trash.c_str(), DIR_FLAGS));
      if (trash) {
        if (auto t = with_parts(home_trash, "", trash.get(), *mnt)) return std::move(*t);
      }
      return fail<ErrorCode::TrashFailed>(errno_now());
    }
  }

  scanner::Fd top = mount_top(parent, *mnt);
  if (!top) return none();
  auto top_path = fd_path(top.get());
  if (!top_path || system_internal(*top_path)) return none();
  scanner::Fd top_dir(::openat(top.get(), ".", DIR_FLAGS));
  if (!top_dir) return none();
  const uid_t uid = ::geteuid();
  const std::string uid_text = std::to_string(uid);

  // $topdir/.Trash/$uid: only in a shared .Trash that is a real folder
  // with the sticky bit; otherwise it must not be used at all.
  scanner::Fd shared(::openat(top_dir.get(), ".Trash", DIR_FLAGS | O_NOFOLLOW));
  struct stat st;
  if (shared && ::fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    scanner::Fd own = sub_folder(shared.get(), uid_text.c_str());
    struct stat ost;
    if (own && ::fstat(own.get(), &ost) == 0 && S_ISDIR(ost.st_mode) && ost.st_uid == uid) {
      if (auto t =
              with_parts(join(join(*top_path, ".Trash"), uid_text), *top_path, own.get(), *mnt))
        return std::move(*t);
    }
  }
  // $topdir/.Trash-$uid, made on first use.
  const std::string own_name = ".Trash-" + uid_text;
  scanner::Fd own = sub_folder(top_dir.get(), own_name.c_str());
  if (own && ::fstat(own.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid) {
    if (auto t = with_parts(join(*top_path, own_name), *top_path, own.get(), *mnt))
      return std::move(*t);
  }
  return none();
}

std::string escape_path(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

std::string info_path(const TrashDir& trash, const std::string& original) {
  if (!trash.topdir.empty()) {
    if (trash.topdir == "/" && original.size() > 1 && original[0] == '/')
      return escape_path(std::string_view(original).substr(1));
    if (original.size() > trash.topdir.size() + 1 && original.starts_with(trash.topdir) &&
        original[trash.topdir.size()] == '/')
      return escape_path(std::string_view(original).substr(trash.topdir.size() + 1));
  }
  return escape_path(original);
}

std::string trashinfo_text(std::string_view escaped_path, std::string_view deleted) {
  std::string out = "[Trash Info]\nPath=";
  out += escaped_path;
  out += "\nDeletionDate=";
  out += deleted;
  out += "\n";
  return out;
}

Result<Moved> move_into(const TrashDir& trash, int parent, const std::string& name,
                        const std::string& original, const struct stat& expect,
                        const std::string& shown) {
  // Room for ".trashinfo" and a counter within one name's 255 bytes.
  constexpr size_t ROOM = NAME_MAX - INFO_SUFFIX.size() - 8;
  const std::string base = name.size() > ROOM ? name.substr(0, ROOM) : name;
  Moved out;
  out.deleted = local_stamp();
  const std::string text = trashinfo_text(info_path(trash, original), out.deleted);
  for (int n = 1; n <= 10000; ++n) {
    const std::string item = n == 1 ? base : base + "." + std::to_string(n);
    const std::string info_name = item + std::string(INFO_SUFFIX);
    // The record first: once it is there, whatever comes into files/ under
    // this name can be put back, and no other mover takes the name.
    const int fd = ::openat(trash.info.get(), info_name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail<ErrorCode::TrashFailed>(errno_now());
    }
    const bool written = write_all(fd, text) && ::fsync(fd) == 0;
    const int write_err = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      ::unlinkat(trash.info.get(), info_name.c_str(), 0);
      return fail<ErrorCode::TrashFailed>(base::errno_text(written ? EIO : write_err));
    }
    // Never over anything: an item left in files/ without a record (an
    // orphan) is somebody's data too.
    if (::renameat2(parent, name.c_str(), trash.files.get(), item.c_str(), RENAME_NOREPLACE) != 0) {
      const int err = errno;
      ::unlinkat(trash.info.get(), info_name.c_str(), 0);
      if (err == EEXIST || err == ENOTEMPTY) continue;
      if (err == ENOENT) return fail<ErrorCode::TrashGone>(shown);
      return fail<ErrorCode::TrashFailed>(base::errno_text(err));
    }
    // The name may have been taken over by another entry of the same folder
    // between the check and the move: that one goes back where it was.
    struct stat moved;
    if (::fstatat(trash.files.get(), item.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_inode(moved, expect)) {
      if (::renameat2(trash.files.get(), item.c_str(), parent, name.c_str(), RENAME_NOREPLACE) ==
          0) {
        ::unlinkat(trash.info.get(), info_name.c_str(), 0);
      } else {
        QLOG_WARN("brelt::commands", "trash: kept the record of {} whose place was taken",
                  join(trash.path, "files/" + item));
      }
      return fail<ErrorCode::TrashGone>(shown);
    }
    ::fsync(trash.files.get());
    out.item = item;
    return out;
  }
  return fail<ErrorCode::TrashFailed>(base::errno_text(EEXIST));
}

bool in_a_trash(std::string_view path, std::string_view home_trash_real) {
  if (!home_trash_real.empty() && path.starts_with(home_trash_real) &&
      (path.size() == home_trash_real.size() || path[home_trash_real.size()] == '/'))
    return true;
  std::string_view prev;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(pos, slash - pos);
    if (name.starts_with(".Trash-") && all_digits(name.substr(7))) return true;
    if (prev == ".Trash" && all_digits(name)) return true;
    if (!name.empty()) prev = name;
    pos = slash + 1;
  }
  return false;
}

std::optional<Parts> open_parts(const std::string& trash_path) {
  scanner::Fd trash(::open(trash_path.c_str(), DIR_FLAGS));
  if (!trash) return std::nullopt;
  Parts p;
  p.files = scanner::Fd(::openat(trash.get(), "files", DIR_FLAGS | O_NOFOLLOW));
  p.info = scanner::Fd(::openat(trash.get(), "info", DIR_FLAGS | O_NOFOLLOW));
  if (!p.files || !p.info) return std::nullopt;
  return p;
}

}  // namespace quarrow::commands::trashfs
