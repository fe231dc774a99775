// Release signing, run on the release machine only:
//   quarrow-sign keygen SECRET_KEY_FILE   new key pair; prints the public-key setting text
//   quarrow-sign pubkey SECRET_KEY_FILE   prints the public-key setting text again
//   quarrow-sign sign SECRET_KEY_FILE FILE [TRUSTED_COMMENT]
//                                         prints the manifest "signature" for FILE
// The installer takes a release only if its trusted comment is the one
// tools/release-sign.sh passes ("quarrow VERSION PLATFORM FILE"); the default
// "file:NAME" signs a file for other uses, not a release.
// The secret key file is created with mode 0600 and never overwritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "base/errno_text.h"
#include "updater/minisign.h"

namespace {

namespace ms = quarrow::updater::minisign;

int usage() {
  std::cerr << "usage: quarrow-sign keygen SECRET_KEY_FILE\n"
               "       quarrow-sign pubkey SECRET_KEY_FILE\n"
               "       quarrow-sign sign SECRET_KEY_FILE FILE [TRUSTED_COMMENT]\n";
  return 2;
}

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return static_cast<bool>(in) || in.eof();
}

bool load_secret(const std::string& path, ms::SecretKey& key) {
  std::string text;
  if (!read_file(path, text)) {
    std::cerr << "quarrow-sign: cannot read " << path << "\n";
    return false;
  }
  auto decoded = ms::decode_secret_key(text);
  if (!decoded) {
    std::cerr << "quarrow-sign: " << path << ": " << decoded.error() << "\n";
    return false;
  }
  key = decoded.value();
  return true;
}

int keygen(const std::string& path) {
  auto pair = ms::generate_keypair();
  std::string text = ms::encode_secret_key(pair.secret_key);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "quarrow-sign: cannot create " << path << ": " << quarrow::base::errno_text(errno)
              << "\n";
    return 1;
  }
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::cerr << "quarrow-sign: cannot write " << path << "\n";
    ::unlink(path.c_str());
    return 1;
  }
  std::cout << ms::encode_public_key(pair.public_key) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  if (cmd == "keygen" && argc == 3) return keygen(argv[2]);
  ms::SecretKey key;
  if (cmd == "pubkey" && argc == 3) {
    if (!load_secret(argv[2], key)) return 1;
    std::cout << ms::encode_public_key(ms::public_key_of(key)) << "\n";
    return 0;
  }
  if (cmd == "sign" && (argc == 4 || argc == 5)) {
    if (!load_secret(argv[2], key)) return 1;
    std::string data;
    if (!read_file(argv[3], data)) {
      std::cerr << "quarrow-sign: cannot read " << argv[3] << "\n";
      return 1;
    }
    ms::SignOptions options;
    std::string base = argv[3];
    base = base.substr(base.rfind('/') + 1);
    options.trusted_comment = argc == 5 ? argv[4] : "file:" + base;
    if (options.trusted_comment.find('\n') != std::string::npos) {
      std::cerr << "quarrow-sign: the trusted comment must be one line\n";
      return 2;
    }
    std::cout << ms::base64_encode(ms::sign(key, data, options)) << "\n";
    return 0;
  }
  return usage();
}
