// Single-instance guard over a Unix socket in a private per-user folder. The
// first process listens; a later one connects, hands over its arguments and
// working directory and leaves. A socket file nobody listens on is stale (a
// crashed first process) and is replaced.
//
// Threading: acquire() runs on the main thread before anything else starts.
// The listener is a GSocketService on the main loop; connections are read
// asynchronously on that loop, so the hand-over reaches the app's handler on
// the main thread.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/logging.h"
#include "shell/gtk_internal.h"

namespace quarrow::shell {

using nlohmann::json;

struct InstanceGuard::Impl {
  int fd = -1;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  GSocketService* service = nullptr;
};

namespace {

constexpr size_t kMaxMessage = size_t{256} * 1024;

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

bool hand_over(const std::string& path, const std::vector<std::string>& argv) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return false;
  }
  timeval tv{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  char cwd[PATH_MAX];
  json msg{{"argv", argv}, {"cwd", getcwd(cwd, sizeof cwd) ? cwd : ""}};
  std::string text = to_json_text(msg) + "\n";
  bool ok = send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  char ack[8] = {};
  if (ok) ok = recv(fd, ack, sizeof ack - 1, 0) > 0;
  close(fd);
  // Connected but without an answer: the first process is alive but stuck.
  // Leaving is still right; a second main window must not appear.
  return true;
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

struct Connection {
  App* app;
  GSocketConnection* conn;
  GDataInputStream* in;
};

void on_line(GObject* source, GAsyncResult* res, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gsize length = 0;
  char* line =
      g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), res, &length, nullptr);
  if (line) {
    json msg = json::parse(line, nullptr, false);
    g_free(line);
    std::vector<std::string> argv;
    std::string cwd;
    if (msg.is_object()) {
      if (msg.contains("argv") && msg["argv"].is_array())
        for (const auto& a : msg["argv"])
          if (a.is_string()) argv.push_back(a.get<std::string>());
      if (msg.contains("cwd") && msg["cwd"].is_string()) cwd = msg["cwd"];
    }
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->conn));
    g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
    if (c->app->impl().handlers.second_instance)
      c->app->impl().handlers.second_instance(*c->app, argv, cwd);
  }
  g_io_stream_close(G_IO_STREAM(c->conn), nullptr, nullptr);
  g_object_unref(c->in);
  g_object_unref(c->conn);
  delete c;
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
  auto* app = static_cast<App*>(data);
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
  auto* c = new Connection{app, G_SOCKET_CONNECTION(g_object_ref(conn)), nullptr};
  c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
  g_buffered_input_stream_set_buffer_size(G_BUFFERED_INPUT_STREAM(c->in), kMaxMessage);
  g_data_input_stream_read_line_async(c->in, G_PRIORITY_DEFAULT, nullptr, on_line, c);
  return TRUE;
}

}  // namespace

std::unique_ptr<InstanceGuard> InstanceGuard::acquire(const std::string& identifier,
                                                      const std::vector<std::string>& argv,
                                                      bool& handed_over) {
  handed_over = false;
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
      if (S_ISSOCK(st.st_mode) && hand_over(path, argv)) {
        handed_over = true;
        return nullptr;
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

void start_instance_listener(App& app, InstanceGuard& guard) {
  GError* err = nullptr;
  GSocket* socket = g_socket_new_from_fd(guard.impl->fd, &err);
  if (!socket) {
    QLOG_WARN(kShellTarget, "single-instance: cannot watch the socket: {}",
              err ? err->message : "?");
    if (err) g_error_free(err);
    return;
  }
  guard.impl->service = g_socket_service_new();
  if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(guard.impl->service), socket, nullptr,
                                    &err)) {
    QLOG_WARN(kShellTarget, "single-instance: cannot watch the socket: {}",
              err ? err->message : "?");
    if (err) g_error_free(err);
  }
  g_object_unref(socket);  // the listener holds it and closes the fd
  g_signal_connect(guard.impl->service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(guard.impl->service);
}

}  // namespace quarrow::shell
