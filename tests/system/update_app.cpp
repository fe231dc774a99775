// The desktop application as shipped, except that the update installer's
// server, trust anchor and signing key come from the environment, so that
// update.sh can offer it a release from a local server signed with a key made
// for the run. Built with the tests only; never installed.
#include <cstdlib>

#include "lib/run.h"
#include "shell/config.h"

namespace {

void from_environment(quarrow::shell::AppConfig& config) {
  if (const char* v = std::getenv("QUARROW_TEST_UPDATE_ENDPOINT")) config.update_endpoint = v;
  if (const char* v = std::getenv("QUARROW_TEST_UPDATE_PUBKEY")) config.update_pubkey = v;
  if (const char* v = std::getenv("QUARROW_TEST_UPDATE_CA_FILE")) config.update_ca_file = v;
}

}  // namespace

int main(int argc, char** argv) {
  quarrow::run(argc, argv, from_environment);
}
