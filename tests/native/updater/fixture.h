// Shared pieces of the updater tests: a temporary folder, file helpers and a
// local HTTPS server (https_server.py) behind a certificate authority made
// for the run, so the installer is tested over real TLS on 127.0.0.1 only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace updater_test {

namespace fs = std::filesystem;

using qk_test::TempDir;

inline void write_file(const std::string& path, const std::string& data, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }
  ::chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string python() {
  // The plain interpreter: version-manager shims add a second to each start.
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// The server lives as long as this object; it also ends by itself when the
// test process dies, because it exits when its standard input closes.
class HttpsServer {
 public:
  HttpsServer() {
    const std::string here = std::string(QUARROW_SOURCE_DIR) + "/tests/native/updater";
    const std::string ca_cmd = here + "/make_test_ca.sh '" + certs_.path() + "'";
    if (std::system(ca_cmd.c_str()) != 0) throw std::runtime_error("test CA could not be made");
    std::error_code ec;
    fs::create_directory(root(), ec);

    int in_pipe[2], out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    const std::string py = python(), script = here + "/https_server.py",
                      cert = certs_ / "server.pem", key = certs_ / "server.key";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in_pipe[0], 0);
      ::dup2(out_pipe[1], 1);
      ::execlp(py.c_str(), py.c_str(), "-I", "-S", script.c_str(), cert.c_str(), key.c_str(),
               root().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    stdin_ = in_pipe[1];

    // Read "PORT n\n"; the wait is bounded so a broken server fails the test
    // instead of hanging it.
    std::string line;
    pollfd p{out_pipe[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    ::close(out_pipe[0]);
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("test server did not start: " + line);
    port_ = std::stoi(line.substr(5));
  }
  ~HttpsServer() {
    ::close(stdin_);
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) ::kill(pid_, SIGKILL);
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string root() const { return certs_ / "root"; }
  std::string ca_file() const { return certs_ / "ca.pem"; }
  void put(const std::string& name, const std::string& data) const {
    write_file(root() + "/" + name, data);
  }

 private:
  TempDir certs_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace updater_test
