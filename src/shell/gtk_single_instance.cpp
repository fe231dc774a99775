// Single-instance guard over a Unix socket in a private per-user folder. The
// first process listens; a later one connects, hands over its arguments and
// working directory and leaves. A socket file nobody listens on is stale (a
// crashed first process) and is replaced.
//
// The message is one line of JSON whose strings are base64 of the bytes:
// arguments and folder names are file names, which need not be UTF-8, and
// JSON text would replace what is not. The listener takes at most
// kMaxMessage bytes from a peer, gives it kPeerSeconds for its whole
// message, and serves kMaxPeers at once; one more is told "busy" and closed.
//
// Threading: acquire() runs on the main thread before anything else starts.
// The listener is a GSocketService on the default main context (GTK's
// loop), started by listen() on the thread that runs that context;
// connections are read asynchronously there, so a hand-over reaches the
// receiver on that thread.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "base/logging.h"
#include "shell/gtk_internal.h"
#include "updater/minisign.h"

namespace quarrow::shell {

using nlohmann::json;

namespace {

// What the listener and its connections share; a connection still open
// when the guard goes keeps it, and delivers nothing any more.
struct Listener {
  InstanceGuard::Receiver receive;
  size_t peers = 0;
  bool closed = false;
};

}  // namespace

struct InstanceGuard::Impl {
  int fd = -1;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  GSocketService* service = nullptr;
  std::shared_ptr<Listener> listener;
};

namespace {

using HandOver = InstanceGuard::HandOver;

void warn(const std::string& message) {
  base::logging::emit("WARN", message);
}

// The folder must be a real directory of ours that nobody else can enter:
// otherwise another user could plant a socket and receive our arguments.
bool private_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string encode_message(const std::vector<std::string>& argv,
                           const std::optional<std::string>& cwd) {
  json words = json::array();
  for (const auto& a : argv) words.push_back(updater::minisign::base64_encode(a));
  json msg{{"argv64", std::move(words)},
           {"cwd64", cwd ? json(updater::minisign::base64_encode(*cwd)) : json()}};
  return msg.dump() + "\n";
}

// The argv and working folder of a message; nothing when it is not one. A
// message without "argv64" (an older launch's) reads as a bare launch.
std::optional<std::pair<std::vector<std::string>, std::optional<std::string>>> decode_message(
    std::string_view line) {
  const json msg = json::parse(line, nullptr, false);
  if (!msg.is_object()) return std::nullopt;
  std::vector<std::string> argv;
  std::optional<std::string> cwd;
  if (auto words = msg.find("argv64"); words != msg.end()) {
    if (!words->is_array()) return std::nullopt;
    for (const auto& w : *words) {
      if (!w.is_string()) return std::nullopt;
      auto bytes = updater::minisign::base64_decode(w.get<std::string>());
      if (!bytes) return std::nullopt;
      argv.push_back(std::move(bytes).value());
    }
  }
  if (auto folder = msg.find("cwd64"); folder != msg.end() && !folder->is_null()) {
    if (!folder->is_string()) return std::nullopt;
    auto bytes = updater::minisign::base64_decode(folder->get<std::string>());
    if (!bytes) return std::nullopt;
    cwd = std::move(bytes).value();
  }
  return std::pair{std::move(argv), std::move(cwd)};
}

// Nothing when nobody listens at `path` (a stale socket).
std::optional<HandOver> hand_over(const std::string& path, const std::vector<std::string>& argv,
                                  const std::optional<std::string>& cwd) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return std::nullopt;
  }
  // Longer than the listener gives a peer: an answer that does not come by
  // then will not come.
  timeval tv{InstanceGuard::kPeerSeconds + 1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  const std::string text = encode_message(argv, cwd);
  // A listener that turns us away may close before the message is sent; its
  // answer is read all the same.
  (void)send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[16];
  while (answer.size() < sizeof buf && answer.find('\n') == std::string::npos) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // Connected but without an answer: the first process is alive but stuck,
  // or refused the message. Leaving is still right; a second main window
  // must not appear.
  if (answer.starts_with("ok\n")) return HandOver::Delivered;
  if (answer.starts_with("busy\n")) return HandOver::Busy;
  return HandOver::Unanswered;
}

int listen_at(const std::string& path) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return -1;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

// One peer being read. Owned by its pending read: freed when that read
// ends, whether with a whole line, a closed or failed peer, or cancelled at
// the deadline.
struct Peer {
  std::shared_ptr<Listener> listener;
  GSocketConnection* conn = nullptr;
  GCancellable* cancel = nullptr;
  guint deadline = 0;
  bool late = false;
  std::vector<char> message;  // a vector: its reserve() allocates exactly what is asked
  char chunk[16 * 1024];
};

void on_read(GObject* source, GAsyncResult* res, gpointer data);

void read_more(Peer* p) {
  // Never more than the cap: a peer that sends more without a line end is
  // dropped once the cap is full, and the buffer never grows beyond it.
  const size_t room = std::min(sizeof p->chunk, InstanceGuard::kMaxMessage - p->message.size());
  g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(p->conn)), p->chunk, room,
                            G_PRIORITY_DEFAULT, p->cancel, on_read, p);
}

void end_peer(Peer* p) {
  if (p->deadline) g_source_remove(p->deadline);
  g_io_stream_close(G_IO_STREAM(p->conn), nullptr, nullptr);
  g_object_unref(p->cancel);
  g_object_unref(p->conn);
  --p->listener->peers;
  delete p;
}

gboolean on_deadline(gpointer data) {
  auto* p = static_cast<Peer*>(data);
  p->deadline = 0;
  p->late = true;
  g_cancellable_cancel(p->cancel);  // the pending read ends and frees the peer
  return G_SOURCE_REMOVE;
}

void deliver(Peer* p, std::string_view line) {
  auto handed = decode_message(line);
  if (!handed) {
    QLOG_WARN(kShellTarget, "single-instance: dropped a hand-over that is not one");
    return;
  }
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(p->conn));
  g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
  if (!p->listener->closed && p->listener->receive)
    p->listener->receive(handed->first, handed->second);
}

void on_read(GObject* source, GAsyncResult* res, gpointer data) {
  auto* p = static_cast<Peer*>(data);
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), res, nullptr);
  if (n <= 0) {
    if (p->late)
      QLOG_WARN(kShellTarget,
                "single-instance: dropped a launch that sent no whole message in {} s",
                InstanceGuard::kPeerSeconds);
    return end_peer(p);
  }
  const size_t seen = p->message.size();
  if (p->message.capacity() < seen + static_cast<size_t>(n))
    p->message.reserve(
        std::min(std::max(2 * p->message.capacity(), size_t{4096}), InstanceGuard::kMaxMessage));
  p->message.insert(p->message.end(), p->chunk, p->chunk + n);
  const auto nl =
      std::find(p->message.begin() + static_cast<std::ptrdiff_t>(seen), p->message.end(), '\n');
  if (nl != p->message.end()) {
    deliver(p, std::string_view(p->message.data(), static_cast<size_t>(nl - p->message.begin())));
    return end_peer(p);
  }
  if (p->message.size() >= InstanceGuard::kMaxMessage) {
    QLOG_WARN(kShellTarget, "single-instance: dropped a hand-over longer than {} bytes",
              InstanceGuard::kMaxMessage);
    return end_peer(p);
  }
  read_more(p);
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
  const auto& listener = *static_cast<std::shared_ptr<Listener>*>(data);
  // The folder is private already; the peer's uid is checked as well, so a
  // socket reached some other way still only answers our own user.
  GSocket* socket = g_socket_connection_get_socket(conn);
  GCredentials* creds = g_socket_get_credentials(socket, nullptr);
  bool ours = creds && g_credentials_get_unix_user(creds, nullptr) == getuid();
  if (creds) g_object_unref(creds);
  if (!ours) {
    QLOG_WARN(kShellTarget, "single-instance: refused a connection from another user");
    return TRUE;
  }
  if (listener->closed) return TRUE;
  if (listener->peers >= InstanceGuard::kMaxPeers) {
    QLOG_WARN(kShellTarget, "single-instance: turned a launch away: {} are being served already",
              InstanceGuard::kMaxPeers);
    // Told why and closed at once (the connection goes when we return).
    g_socket_send(socket, "busy\n", 5, nullptr, nullptr);
    return TRUE;
  }
  ++listener->peers;
  auto* p = new Peer;
  p->listener = listener;
  p->conn = G_SOCKET_CONNECTION(g_object_ref(conn));
  p->cancel = g_cancellable_new();
  p->deadline = g_timeout_add(InstanceGuard::kPeerSeconds * 1000, on_deadline, p);
  read_more(p);
  return TRUE;
}

void free_listener_ref(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<Listener>*>(data);
}

}  // namespace

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::string& identifier,
                                                      const std::vector<std::string>& argv,
                                                      const std::optional<std::string>& cwd,
                                                      HandOver& handed) {
  handed = HandOver::First;
  std::string dir;
  // Before any other thread exists (start-up's first step).
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  if (runtime && runtime[0] == '/' && private_dir(std::string(runtime) + "/" + identifier)) {
    dir = std::string(runtime) + "/" + identifier;
  } else {
    dir = "/tmp/" + identifier + "-" + std::to_string(getuid());
    if (!private_dir(dir)) {
      warn("single-instance guard disabled: " + dir + " is not a private folder of this user");
      return nullptr;
    }
  }
  std::string path = dir + "/instance.sock";
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      if (S_ISSOCK(st.st_mode)) {
        if (auto outcome = hand_over(path, argv, cwd)) {
          handed = *outcome;
          return nullptr;
        }
      }
      unlink(path.c_str());  // stale: nobody listens
    }
    int fd = listen_at(path);
    if (fd >= 0) {
      auto guard = std::make_unique<InstanceGuard>();
      guard->impl = std::make_unique<Impl>();
      guard->impl->fd = fd;
      guard->impl->path = path;
      if (lstat(path.c_str(), &st) == 0) {
        guard->impl->dev = st.st_dev;
        guard->impl->ino = st.st_ino;
      }
      return guard;
    }
    if (errno != EADDRINUSE) break;  // lost a race with another start: look again
  }
  warn("single-instance guard disabled: cannot listen at " + path);
  return nullptr;
}

InstanceGuard::~InstanceGuard() {
  if (!impl) return;
  if (impl->listener) impl->listener->closed = true;
  if (impl->service) {
    g_socket_service_stop(impl->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl->service));
    g_object_unref(impl->service);
  } else if (impl->fd >= 0) {
    close(impl->fd);
  }
  // Only our own socket file goes: a successor may have replaced it.
  struct stat st;
  if (lstat(impl->path.c_str(), &st) == 0 && st.st_dev == impl->dev && st.st_ino == impl->ino)
    unlink(impl->path.c_str());
}

void InstanceGuard::listen(Receiver receive) {
  if (impl->service) return;
  GError* err = nullptr;
  GSocket* socket = g_socket_new_from_fd(impl->fd, &err);
  if (!socket) {
    QLOG_WARN(kShellTarget, "single-instance: cannot watch the socket: {}",
              err ? err->message : "?");
    if (err) g_error_free(err);
    return;
  }
  impl->listener = std::make_shared<Listener>();
  impl->listener->receive = std::move(receive);
  impl->service = g_socket_service_new();
  if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(impl->service), socket, nullptr, &err)) {
    QLOG_WARN(kShellTarget, "single-instance: cannot watch the socket: {}",
              err ? err->message : "?");
    if (err) g_error_free(err);
  }
  g_object_unref(socket);  // the listener holds it and closes the fd
  g_signal_connect_data(impl->service, "incoming", G_CALLBACK(on_incoming),
                        new std::shared_ptr<Listener>(impl->listener), free_listener_ref,
                        GConnectFlags{});
  g_socket_service_start(impl->service);
}

}  // namespace quarrow::shell
