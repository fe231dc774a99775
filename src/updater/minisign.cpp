/*
 * Makes and checks Ed25519 signatures in minisign's four-line text format, and converts keys to
 * and from text. Signing produces two signatures: one over the data or its hash, and a second over
 * the first signature plus the trusted comment. Checking goes the other way: parse_signature
 * splits the text and compares key ids, then the signatures are tested against bytes rebuilt as
 * sign() laid them out. libsodium must be initialised before use, which ensure_sodium does at the
 * start of the functions that sign, verify, generate keys or convert base64.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace quarrow::updater::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr size_t kSigBytes = crypto_sign_BYTES;  // 64

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; failing means no usable
  // randomness, and signing or verifying without it would be meaningless.
  if (sodium_init() < 0) std::abort();
}

Error verify_fail(std::string_view reason) {
  return fail("signature verification failed: " + std::string(reason));
}

// Lines without their terminators; a final newline does not add an empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, which must outlive them. "a\r\nb\n" gives "a" and "b"; a blank line
  // in the middle is kept as an empty entry.
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  ensure_sodium();
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The computed length counts the terminating NUL that libsodium writes, so the string is cut
  // back afterwards.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(std::strlen(out.c_str()));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  ensure_sodium();
  text = trim(text);
  // Four characters carry three bytes, and the extra 3 cover a group lost to the rounding. 56
  // characters get 45 bytes, enough for the 42 of a public key.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Decoding halts at the first character outside the alphabet. Comparing end with the end of the
  // text turns such a partial decode into an error, so a space or line break inside the text is
  // refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fail("invalid base64");
  out.resize(len);
  return out;
}

KeyPair generate_keypair() {
  ensure_sodium();
  KeyPair pair;
  // The id is random, not derived from the key. Both halves carry the same one, which lets
  // parse_signature tell a wrong key from a bad signature.
  randombytes_buf(pair.secret_key.key_id.data(), pair.secret_key.key_id.size());
  crypto_sign_keypair(pair.public_key.key.data(), pair.secret_key.key.data());
  pair.public_key.key_id = pair.secret_key.key_id;
  return pair;
}

PublicKey public_key_of(const SecretKey& key) {
  ensure_sodium();
  PublicKey pk;
  pk.key_id = key.key_id;
  crypto_sign_ed25519_sk_to_pk(pk.key.data(), key.key.data());
  return pk;
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  char buf[3];
  // Bytes are printed last to first, as a little-endian number: an id of 01 followed by seven zero
  // bytes reads 0000000000000001.
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", id[i]);
    out += buf;
  }
  return out;
}

std::string encode_public_key(const PublicKey& key) {
  // The raw key is 2 + 8 + 32 = 42 bytes: algorithm, id, key. It becomes the second line of a
  // small file, and that whole file is encoded again so the setting fits on one line.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  std::string file = std::string(kUntrusted) + "minisign public key " + key_id_text(key.key_id) +
                     "\n" + base64_encode(raw) + "\n";
  return base64_encode(file);
}

Result<PublicKey> decode_public_key(std::string_view setting_text) {
  auto invalid = fail("signature verification failed: invalid public key");
  auto file = base64_decode(setting_text);
  if (!file) return invalid;
  auto lines = lines_of(file.value());
  // The setting is the whole two-line file; a bare key line is accepted too, as
  // that is what people paste when copying from a .pub file.
  std::string_view key_line;
  // A bare key line also passes the first base64_decode, but its 42 binary bytes do not begin with
  // the comment prefix, so the original text is then taken as the key line.
  if (lines.size() == 2 && lines[0].substr(0, kUntrusted.size()) == kUntrusted)
    key_line = lines[1];
  else
    key_line = trim(setting_text);
  auto raw = base64_decode(key_line);
  if (!raw || raw.value().size() != 42 || raw.value().compare(0, 2, "Ed") != 0) return invalid;
  PublicKey key;
  std::memcpy(key.key_id.data(), raw.value().data() + 2, 8);
  std::memcpy(key.key.data(), raw.value().data() + 10, 32);
  return key;
}

// Unlike the public key setting, the file stays readable text and only its second line is base64,
// of 2 + 8 + 64 = 74 bytes.
std::string encode_secret_key(const SecretKey& key) {
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  raw.append(reinterpret_cast<const char*>(key.key.data()), key.key.size());
  std::string out = std::string(kUntrusted) + "quarrow secret key " + key_id_text(key.key_id) +
                    "\n" + base64_encode(raw) + "\n";
  sodium_memzero(raw.data(), raw.size());
  return out;
}

Result<SecretKey> decode_secret_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  // The final newline written by encode_secret_key adds no line, but a further blank line makes
  // three and is refused.
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted)
    return fail("invalid secret key file");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw.value().size() != 74 || raw.value().compare(0, 2, "Ed") != 0)
    return fail("invalid secret key file");
  SecretKey key;
  std::memcpy(key.key_id.data(), raw.value().data() + 2, 8);
  std::memcpy(key.key.data(), raw.value().data() + 10, 64);
  // The key has been copied out by now, so the decoded buffer is wiped before it is freed.
  sodium_memzero(raw.value().data(), raw.value().size());
  return key;
}

std::string sign(const SecretKey& key, std::string_view data, const SignOptions& options) {
  ensure_sodium();
  std::string message(data);
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself. The hash length must
  // stay equal to the digest size in verify(), or prehashed signatures would stop matching.
  if (options.prehashed) {
    std::string digest(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message = digest;
  }
  unsigned char sig[kSigBytes];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), key.key.data());
  std::string sig_line = options.prehashed ? "ED" : "Ed";
  sig_line.append(reinterpret_cast<const char*>(key.key_id.data()), key.key_id.size());
  sig_line.append(reinterpret_cast<const char*>(sig), kSigBytes);

  // Only the comment's text is covered, not its prefix or line end, and the untrusted comment is
  // not covered at all. The trusted comment has to be a single line without a trailing carriage
  // return: lines_of would split or shorten it, and the rebuilt message would differ from the
  // signed one.
  std::string global_message(reinterpret_cast<const char*>(sig), kSigBytes);
  global_message += options.trusted_comment;
  unsigned char global[kSigBytes];
  crypto_sign_detached(global, nullptr,
                       reinterpret_cast<const unsigned char*>(global_message.data()),
                       global_message.size(), key.key.data());

  return std::string(kUntrusted) + options.untrusted_comment + "\n" + base64_encode(sig_line) +
         "\n" + std::string(kTrusted) + options.trusted_comment + "\n" +
         base64_encode(std::string_view(reinterpret_cast<const char*>(global), kSigBytes)) + "\n";
}

namespace {

struct ParsedSignature {
  bool prehashed = false;
  std::string sig_line;  // alg[2] || id[8] || sig[64]
  std::string global;    // sig[64] over sig || comment
  std::string comment;
};

// Reads the four lines and checks the key id; signatures are not checked yet.
Result<ParsedSignature> parse_signature(const PublicKey& key, std::string_view signature_file) {
  auto lines = lines_of(signature_file);
  if (lines.size() < 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return verify_fail("malformed signature");
  auto sig_line = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The reads at offsets 2 and 10, here and in the verifiers, rely on these fixed sizes of 74 and
  // 64 bytes.
  if (!sig_line || sig_line.value().size() != 2 + 8 + kSigBytes || !global ||
      global.value().size() != kSigBytes)
    return verify_fail("malformed signature");
  ParsedSignature p;
  p.sig_line = std::move(sig_line).value();
  p.global = std::move(global).value();
  p.comment = std::string(lines[2].substr(kTrusted.size()));
  std::string_view alg(p.sig_line.data(), 2);
  if (alg != "Ed" && alg != "ED") return verify_fail("unsupported signature algorithm");
  p.prehashed = alg == "ED";
  // The id is not covered by a signature; this test gives a clearer error for the wrong key, and
  // the signature check still decides.
  if (std::memcmp(p.sig_line.data() + 2, key.key_id.data(), 8) != 0)
    return verify_fail("key id mismatch");
  return p;
}

// The trusted comment is covered by its own signature, which also binds it
// to the file signature so it cannot be moved to another release.
Result<void> verify_global(const PublicKey& key, const ParsedSignature& p) {
  std::string global_message(p.sig_line.data() + 10, kSigBytes);
  global_message += p.comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(p.global.data()),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key.key.data()) != 0)
    return verify_fail("trusted comment signature does not match");
  return {};
}

}  // namespace

// Needs no signed data, so it can run before the data is at hand. Success says nothing about the
// data itself: that takes verify() with the same signature file.
Result<std::string> verified_trusted_comment(const PublicKey& key,
                                             std::string_view signature_file) {
  ensure_sodium();
  auto parsed = parse_signature(key, signature_file);
  if (!parsed) return Error{parsed.error()};
  auto global = verify_global(key, parsed.value());
  if (!global) return Error{global.error()};
  return std::move(parsed.value().comment);
}

Result<void> verify(const PublicKey& key, std::string_view signature_file, std::string_view data) {
  ensure_sodium();
  auto parsed = parse_signature(key, signature_file);
  if (!parsed) return Error{parsed.error()};
  const ParsedSignature& p = parsed.value();
  const auto* sig = reinterpret_cast<const unsigned char*>(p.sig_line.data() + 10);
  int rc;
  if (p.prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig, digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return verify_fail("signature does not match the download");
  // Both signatures must hold: the first ties the data to the key, the second ties the comment to
  // that first signature.
  return verify_global(key, p);
}

}  // namespace quarrow::updater::minisign
