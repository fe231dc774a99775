// Minisign-format keys and signatures over libsodium's Ed25519.
//
// Public key setting: base64 of the two-line public-key file
//   "untrusted comment: minisign public key <KEY ID>\n" + base64("Ed" || id[8] || pk[32]) + "\n"
// which is 152 characters for our comment. Signature (the manifest's
// "signature"): base64 of the four-line .sig file
//   untrusted comment line, base64(alg[2] || id[8] || sig[64]),
//   "trusted comment: <text>", base64(global sig[64] over sig || text).
// alg "Ed" signs the file itself, "ED" signs BLAKE2b-512 of the file.
//
// Secret keys use our own unencrypted text form (comment line + base64("Ed" ||
// id || sk[64])); they only ever live on the release machine, never in the
// repository, and tests make theirs at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quarrow::updater::minisign {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<unsigned char, 32> key{};
};

struct SecretKey {
  KeyId key_id{};
  std::array<unsigned char, 64> key{};  // libsodium's seed || public key form
};

struct KeyPair {
  PublicKey public_key;
  SecretKey secret_key;
};

// Fresh random key pair with a random key id.
KeyPair generate_keypair();

// The public half that belongs to a secret key.
PublicKey public_key_of(const SecretKey& key);

// Key id as minisign shows it: the id read as a little-endian 64-bit number,
// 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// The 152-character setting text, and its inverse.
std::string encode_public_key(const PublicKey& key);
Result<PublicKey> decode_public_key(std::string_view setting_text);

std::string encode_secret_key(const SecretKey& key);
Result<SecretKey> decode_secret_key(std::string_view file_text);

struct SignOptions {
  bool prehashed = true;  // "ED": what current minisign writes by default
  std::string trusted_comment = "file:update";
  std::string untrusted_comment = "signature from quarrow secret key";
};

// The .sig file text for data.
std::string sign(const SecretKey& key, std::string_view data, const SignOptions& options = {});

// Checks data against the .sig file text. Failures read
// "signature verification failed: <reason>".
Result<void> verify(const PublicKey& key, std::string_view signature_file, std::string_view data);

// The trusted comment once its own signature has verified; this needs no
// data, so what a release claims to be can be checked before it is fetched.
// It says nothing about the data: verify() still decides that.
Result<std::string> verified_trusted_comment(const PublicKey& key, std::string_view signature_file);

// Standard base64 with padding (libsodium's original variant).
std::string base64_encode(std::string_view bytes);
Result<std::string> base64_decode(std::string_view text);

}  // namespace quarrow::updater::minisign
