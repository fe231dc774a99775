/*
 * Checks minisign key coding, signing and verification against each other, with freshly generated
 * key pairs instead of stored ones. The rejection cases start from a valid signature over kData,
 * let one entry of a table damage the key, the signature text or the data, and demand the exact
 * error. The same damaged input then goes to the trusted comment check, which sees no data and so
 * may still succeed. Helpers that take the signature text apart and rebuild it make damage
 * possible at a chosen line or byte.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <tuple>
#include <vector>

#include "updater/minisign.h"

namespace {

namespace ms = quarrow::updater::minisign;

// The literal is split because a hex escape takes in every hex digit that follows, so the E would
// become part of it. The explicit length 21 counts the 0x7f byte, 19 characters of text and the
// newline; with the filler the data is 3021 bytes.
const std::string kData = std::string(
                              "\x7f"
                              "ELF pretend program\n",
                              21) +
                          std::string(3000, 'x');

// The decoded second line of a .sig text: alg[2] id[8] sig[64].
std::string signature_bytes(const std::string& sig) {
  // The second line lies between the first two newlines, without either of them.
  size_t a = sig.find('\n') + 1, b = sig.find('\n', a);
  auto raw = ms::base64_decode(sig.substr(a, b - a));
  return raw ? raw.value() : std::string();
}

TEST(MinisignKeys, PublicKeySettingIsTheBase64OfTheTwoLineFile) {
  auto pair = ms::generate_keypair();
  std::string text = ms::encode_public_key(pair.public_key);
  EXPECT_EQ(text.size(), 152u);
  auto file = ms::base64_decode(text);
  ASSERT_TRUE(file);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(file.value().rfind("untrusted comment: minisign public key " +
                                   ms::key_id_text(pair.public_key.key_id) + "\n",
                               0),
            0u);
  auto back = ms::decode_public_key(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value().key, pair.public_key.key);
  EXPECT_EQ(back.value().key_id, pair.public_key.key_id);
}

// The last byte is printed first: 0xe3 gives the leading E3, and 0x0f ends the text as 0F with its
// zero kept.
TEST(MinisignKeys, KeyIdReadsAsLittleEndianNumber) {
  ms::KeyId id{0x0f, 0xbc, 0x93, 0xa2, 0x4c, 0x15, 0x99, 0xe3};
  EXPECT_EQ(ms::key_id_text(id), "E399154CA293BC0F");
}

TEST(MinisignKeys, SecretKeyRoundTripsAndYieldsItsPublicKey) {
  auto pair = ms::generate_keypair();
  auto back = ms::decode_secret_key(ms::encode_secret_key(pair.secret_key));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back.value().key, pair.secret_key.key);
  EXPECT_EQ(ms::public_key_of(back.value()).key, pair.public_key.key);
}

TEST(MinisignKeys, GarbledPublicKeyIsRefused) {
  // The third text is sound base64 of a two-line file, but its key line decodes to two bytes, too
  // few for an id and a key. All three must give the same error.
  for (std::string bad : {std::string(""), std::string("not base64!"),
                          ms::base64_encode("untrusted comment: x\nRWQ=\n")}) {
    auto key = ms::decode_public_key(bad);
    ASSERT_FALSE(key) << bad;
    EXPECT_EQ(key.error(), "signature verification failed: invalid public key");
  }
}

TEST(MinisignVerify, BothAlgorithmsVerify) {
  auto pair = ms::generate_keypair();
  for (bool prehashed : {true, false}) {
    ms::SignOptions options;
    options.prehashed = prehashed;
    std::string sig = ms::sign(pair.secret_key, kData, options);
    // The second line names the algorithm: "ED" prehashed, "Ed" plain.
    EXPECT_EQ(signature_bytes(sig).substr(0, 2), prehashed ? "ED" : "Ed");
    auto result = ms::verify(pair.public_key, sig, kData);
    EXPECT_TRUE(result) << "prehashed=" << prehashed << ": " << result.error();
    auto comment = ms::verified_trusted_comment(pair.public_key, sig);
    ASSERT_TRUE(comment) << comment.error();
    EXPECT_EQ(comment.value(), options.trusted_comment);
  }
}

// Rewrites line `index` (0-based) of a .sig text.
std::string with_line(const std::string& sig, size_t index, const std::string& replacement) {
  // Each line, the last included, must end in a newline, because the next start is taken from the
  // newline found. An index past the last line makes at() throw.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < sig.size()) {
    size_t end = sig.find('\n', start);
    lines.push_back(sig.substr(start, end - start));
    start = end + 1;
  }
  lines.at(index) = replacement;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Flips bits of one byte of the decoded second line (alg[2] id[8] sig[64]).
std::string sig_line_xor(const std::string& sig, size_t offset, unsigned char mask) {
  std::string bytes = signature_bytes(sig);
  // The offset must lie within the decoded bytes: 0 and 1 are the algorithm, 2 to 9 the id, the
  // rest the signature.
  bytes[offset] = static_cast<char>(bytes[offset] ^ mask);
  return with_line(sig, 1, ms::base64_encode(bytes));
}

struct Tamper {
  const char* name;
  bool prehashed;
  // Produces (public key to verify with, signature text, data).
  std::function<std::tuple<ms::PublicKey, std::string, std::string>(const ms::KeyPair&,
                                                                    const std::string&)>
      make;
  // Given without the "signature verification failed: " prefix, which the test puts in front.
  const char* error;
  // What the trusted comment check alone says: nullptr for the same as
  // above, "" when the tamper concerns only the data and the comment stands.
  const char* comment_error = nullptr;
};

// How a case reads in the test list: its name, not the bytes of the struct.
void PrintTo(const Tamper& t, std::ostream* os) {
  *os << t.name << (t.prehashed ? " (prehashed)" : " (plain)");
}

class MinisignRejects : public ::testing::TestWithParam<Tamper> {};

// Each case signs with its own new key pair, so no case depends on another. Both checks get the
// same tampered key and signature.
TEST_P(MinisignRejects, WithTheReason) {
  auto pair = ms::generate_keypair();
  ms::SignOptions options;
  options.prehashed = GetParam().prehashed;
  std::string sig = ms::sign(pair.secret_key, kData, options);
  auto [key, signature, data] = GetParam().make(pair, sig);
  auto result = ms::verify(key, signature, data);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::string("signature verification failed: ") + GetParam().error);

  // A null pointer falls back to the main error, while an empty string means that the comment must
  // still verify.
  const char* comment_error =
      GetParam().comment_error ? GetParam().comment_error : GetParam().error;
  auto comment = ms::verified_trusted_comment(key, signature);
  if (*comment_error == '\0') {
    EXPECT_TRUE(comment) << comment.error();
  } else {
    ASSERT_FALSE(comment);
    EXPECT_EQ(comment.error(), std::string("signature verification failed: ") + comment_error);
  }
}

// Eight kinds of damage run under both algorithms and three malformed texts under one, 19 cases in
// all.
std::vector<Tamper> tampers() {
  std::vector<Tamper> out;
  for (bool prehashed : {true, false}) {
    out.push_back({"one changed byte", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     std::string d = kData;
                     // Byte 1000 lies in the filler, so an x becomes a y and the length stays the
                     // same.
                     d[1000] ^= 1;
                     return std::make_tuple(p.public_key, s, d);
                   },
                   "signature does not match the download", ""});
    out.push_back({"one byte missing", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     return std::make_tuple(p.public_key, s, kData.substr(0, kData.size() - 1));
                   },
                   "signature does not match the download", ""});
    // With the id copied over, the id comparison passes and the signature check itself has to
    // refuse the key.
    out.push_back({"other key with the same id", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     auto other = ms::generate_keypair().public_key;
                     other.key_id = p.public_key.key_id;
                     return std::make_tuple(other, s, kData);
                   },
                   "signature does not match the download",
                   "trusted comment signature does not match"});
    // Here the id differs too, and the expected error shows that ids are compared before the
    // signature.
    out.push_back({"other key", prehashed,
                   [](const ms::KeyPair&, const std::string& s) {
                     return std::make_tuple(ms::generate_keypair().public_key, s, kData);
                   },
                   "key id mismatch"});
    out.push_back({"key id changed in the signature", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     return std::make_tuple(p.public_key, sig_line_xor(s, 2, 0x55), kData);
                   },
                   "key id mismatch"});
    // The signature over the data still holds, so verify must check the comment as well to refuse
    // this.
    out.push_back({"trusted comment edited", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     return std::make_tuple(p.public_key,
                                            with_line(s, 2, "trusted comment: file:evil"), kData);
                   },
                   "trusted comment signature does not match"});
    // The mask is the bit between upper and lower case, so ED becomes Ed and Ed becomes ED. The
    // comment still verifies, as its signature does not cover the algorithm bytes.
    out.push_back({"algorithm switched", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     return std::make_tuple(p.public_key, sig_line_xor(s, 1, 'd' ^ 'D'), kData);
                   },
                   "signature does not match the download", ""});
    // Both algorithm names begin with E, so this mask yields an X in either case.
    out.push_back({"unknown algorithm", prehashed,
                   [](const ms::KeyPair& p, const std::string& s) {
                     return std::make_tuple(p.public_key, sig_line_xor(s, 0, 'E' ^ 'X'), kData);
                   },
                   "unsupported signature algorithm"});
  }
  out.push_back({"three lines only", true,
                 [](const ms::KeyPair& p, const std::string& s) {
                   // Searching from size - 2 steps over the final newline and finds the one ending
                   // line three: "a\nb\nc\nd\n" is cut to "a\nb\nc\n".
                   return std::make_tuple(p.public_key,
                                          s.substr(0, s.rfind('\n', s.size() - 2) + 1), kData);
                 },
                 "malformed signature"});
  out.push_back({"signature line not base64", true,
                 [](const ms::KeyPair& p, const std::string& s) {
                   return std::make_tuple(p.public_key, with_line(s, 1, "%%%"), kData);
                 },
                 "malformed signature"});
  out.push_back({"empty", true,
                 [](const ms::KeyPair& p, const std::string&) {
                   return std::make_tuple(p.public_key, std::string(), kData);
                 },
                 "malformed signature"});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, MinisignRejects, ::testing::ValuesIn(tampers()),
                         [](const auto& case_info) {
                           // The suffix keeps names unique, since eight kinds appear twice.
                           // GoogleTest wants only letters, digits and underscores, so "other key"
                           // becomes other_key_plain.
                           std::string n = std::string(case_info.param.name) +
                                           (case_info.param.prehashed ? "_prehashed" : "_plain");
                           for (auto& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// The carriage return must not count as part of the trusted comment, which was signed without it.
TEST(MinisignVerify, WindowsLineEndingsAreAccepted) {
  auto pair = ms::generate_keypair();
  std::string sig = ms::sign(pair.secret_key, kData);
  std::string crlf;
  for (char c : sig) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(ms::verify(pair.public_key, crlf, kData));
}

}  // namespace
