// A key pair every fuzz run can sign with.
#pragma once

#include <sodium.h>

#include <cstdlib>

#include "updater/minisign.h"

namespace quarrow_fuzz {

// Made from a fixed seed, so that seeds in the corpus may carry signatures
// that verify and reach the code behind the check. It signs nothing outside
// fuzzing and no build trusts it.
inline const quarrow::updater::minisign::KeyPair& keys() {
  static const quarrow::updater::minisign::KeyPair pair = [] {
    if (sodium_init() < 0) std::abort();
    quarrow::updater::minisign::KeyPair p;
    unsigned char seed[crypto_sign_SEEDBYTES] = "quarrow fuzzing only, not a key";
    crypto_sign_seed_keypair(p.public_key.key.data(), p.secret_key.key.data(), seed);
    p.public_key.key_id = {'q', 'k', 'f', 'u', 'z', 'z', '0', '1'};
    p.secret_key.key_id = p.public_key.key_id;
    return p;
  }();
  return pair;
}

}  // namespace quarrow_fuzz
