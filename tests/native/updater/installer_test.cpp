// The installer end to end against a local HTTPS server: manifest check,
// streamed download with its events, signature check, replacement of a
// program copy in a temporary folder, and the restart into the new program.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "updater/minisign.h"
#include "updater/process.h"
#include "updater/updater.h"

namespace {

namespace ms = quarrow::updater::minisign;
using namespace updater_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = quarrow::updater::DownloadEvent::Kind;

// Shell scripts stand in for the program: exec runs them like any binary, and
// their output tells which version ran and with which arguments.
const std::string kOldProgram = "#!/bin/sh\necho \"quarrow 0.9.11 $*\"\n";
// Four fields separated by single spaces: the word quarrow, the version, the platform and the file
// name. Version and platform must agree with the manifest and with settings(), or the release is
// refused before its download.
const std::string kReleaseComment = "quarrow 0.9.12 linux-x86_64 quarrow";
// Each padding line is 63 bytes (2 + 60 + the newline), so 2000 of them give 126000 bytes. The
// result is the same on every call; tests that publish one call's text and sign another's depend
// on that.
std::string new_program() {
  std::string s = "#!/bin/sh\n# padding so the download arrives in several pieces\n";
  for (int i = 0; i < 2000; ++i)
    s += "# " + std::string(60, static_cast<char>('a' + i % 26)) + "\n";
  // $$ is the shell's own process id, so the script looks for descriptor 50 in itself and prints a
  // second line if it survived exec. The closing exit 0 keeps the usual failed lookup from
  // becoming the script's exit status.
  return s +
         "echo \"quarrow 0.9.12 $*\"\n[ -e /proc/$$/fd/50 ] && echo \"inherited descriptor "
         "50\"\nexit 0\n";
}

// One server serves the whole suite, while keys, install folder and file name are new for each
// test. The usual path is publish(), then checked(), then download_and_install() on a second
// Updater, whose endpoint no longer matters because the update record carries its own URL.
class Installer : public ::testing::Test {
 protected:
  // Static because the server is made once, before any fixture object exists. An exception from
  // its constructor means no test of the suite has a server to talk to.
  static void SetUpTestSuite() { server_ = new HttpsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // A new key pair for every test, so a signature made in one test does not verify in another.
    // settings() hands out the public half and signature_for() signs with the secret half, so both
    // must come after this line.
    keys_ = ms::generate_keypair();
    exe_ = install_dir_ / "quarrow";
    write_file(exe_, kOldProgram, 0755);
    // Names are per test so that parallel test processes never share files.
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name becomes a file name, a part of URLs and a part of a quoted shell command, so only
    // letters, digits and underscores may remain. The cast matters because isalnum is undefined
    // for negative char values.
    for (auto& c : name_)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }

  // Describes a 0.9.11 build on linux-x86_64 that trusts the test authority and replaces the copy
  // at exe_. Tests change single fields afterwards; those that only download pass "/unused" as the
  // path.
  quarrow::updater::UpdaterSettings settings(const std::string& manifest_path) const {
    quarrow::updater::UpdaterSettings s;
    s.endpoint = server_->url(manifest_path);
    s.public_key = ms::encode_public_key(keys_.public_key);
    s.current_version = "0.9.11";
    s.platform_key = "linux-x86_64";
    s.executable_path = exe_;
    s.ca_file = server_->ca_file();
    return s;
  }

  // The trusted comment is the one the release script writes.
  std::string signature_for(const std::string& data, bool prehashed = true,
                            const std::string& comment = kReleaseComment) const {
    ms::SignOptions o;
    o.prehashed = prehashed;
    o.trusted_comment = comment;
    // The signature is a text of several lines; base64 turns it into the single string that the
    // manifest's signature field holds.
    return ms::base64_encode(ms::sign(keys_.secret_key, data, o));
  }

  // Serves `program` and a manifest offering it; returns the manifest path.
  std::string publish(const std::string& version, const std::string& download_route,
                      const std::string& program, const std::string& signature) {
    // Program and manifest have fixed names within a test, so each call overwrites the files of
    // the one before. A loop must finish with one release before it publishes the next.
    server_->put(name_ + ".bin", program);
    // download_route applies only to the program's URL; the manifest itself stays under /files/.
    // That lets a test break or redirect the download while the check still works. The second
    // platform entry has a dead URL and a bad signature, so picking the wrong entry cannot pass
    // unnoticed.
    nlohmann::json m = {
        {"version", version},
        {"notes", "Faster scans."},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_->url(download_route + name_ + ".bin")}, {"signature", signature}}},
          {"linux-aarch64", {{"url", "https://127.0.0.1:1/nothing"}, {"signature", "x"}}}}}};
    server_->put(name_ + ".json", m.dump());
    return "/files/" + name_ + ".json";
  }

  // Unwraps two layers: the Result says whether the check worked, the optional inside it whether
  // something newer was found. Failures are recorded with EXPECT because ASSERT cannot be used in
  // a function that returns a value; the caller then goes on with an empty Update.
  quarrow::updater::Update checked(const std::string& manifest_path) const {
    auto found = quarrow::updater::Updater(settings(manifest_path)).check();
    EXPECT_TRUE(found) << found.error();
    EXPECT_TRUE(found && found.value()) << "no update offered";
    return found && found.value() ? *found.value() : quarrow::updater::Update{};
  }

  // The program copy is unchanged and no temporary file is left beside it.
  void expect_untouched() const {
    // Both halves are needed: the content shows that nothing was swapped in, and the exact folder
    // listing shows that a failed install cleaned up after itself. A test that adds files to
    // install_dir_ cannot use this helper.
    EXPECT_EQ(read_file(exe_), kOldProgram);
    EXPECT_THAT(names_in(install_dir_.path()), ::testing::ElementsAre("quarrow"));
  }

  static HttpsServer* server_;
  TempDir install_dir_;
  std::string exe_;
  std::string name_;
  ms::KeyPair keys_;
};

HttpsServer* Installer::server_ = nullptr;

// Keeps the events in the order they arrived, so tests can check first, last, count and byte total
// after the call has returned.
struct Events {
  std::vector<quarrow::updater::DownloadEvent> all;
  uint64_t progress_sum() const {
    uint64_t n = 0;
    for (const auto& e : all)
      if (e.kind == Kind::Progress) n += e.chunk_length;
    return n;
  }
  size_t count(Kind k) const {
    return static_cast<size_t>(
        std::count_if(all.begin(), all.end(), [k](const auto& e) { return e.kind == k; }));
  }
  // The returned function holds a pointer to this object, so the Events must outlive the download
  // that reports to it.
  std::function<void(const quarrow::updater::DownloadEvent&)> sink() {
    return [this](const quarrow::updater::DownloadEvent& e) { all.push_back(e); };
  }
};

// Runs the restart in a child and answers what the new image printed.
std::string output_of_restart(const quarrow::updater::LaunchRecord& record) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  // The restart needs a child because a successful one replaces the whole process image, which
  // would end the test program.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // A descriptor without close-on-exec that the new image must not inherit.
    int leak[2];
    // dup2 gives the copy a fixed number, the one the script looks for, and leaves it without
    // close-on-exec even if the source had that flag.
    if (::pipe(leak) == 0) ::dup2(leak[0], 50);
    // Comes back only on failure, since a successful exec never returns. The error then goes
    // through the same pipe, so the caller's comparison shows it. The flush is needed because
    // _exit does not write out stdio buffers, and _exit keeps the child from running the parent's
    // exit handlers.
    auto failed = quarrow::updater::restart(record);
    std::printf("%s\n", failed.error().c_str());
    std::fflush(stdout);
    ::_exit(3);
  }
  ::close(out[1]);
  // Reading ends only when no write end is open, which is why the parent closed its own first. All
  // output is drained before waitpid, so a child that fills the pipe cannot block for ever against
  // a waiting parent.
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  // The status only serves to reap the child; a failed restart is visible in the returned text.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// Runs fn on a thread of its own and waits at most `limit` for it, so that a
// transfer that hangs fails the test instead of stalling the whole run. A
// hung thread is left behind; it ends when the test server goes away.
template <class T>
std::optional<T> within(std::chrono::seconds limit, std::function<T()> fn) {
  // Shared between this call and the thread, because after a timeout the thread may still set its
  // value when this function has long returned.
  auto done = std::make_shared<std::promise<T>>();
  auto answer = done->get_future();
  // fn is copied into the thread for the same reason, so what it uses must be captured by value or
  // through shared ownership, not by reference to the caller's locals. It must not throw either:
  // an exception leaving a thread ends the process.
  std::thread([done, fn] { done->set_value(fn()); }).detach();
  // An empty optional means only that time ran out. A call that finished with an error still
  // arrives as a value, so callers check the two separately.
  if (answer.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// A port that completes the TCP handshake (the kernel does that for a
// listening socket) but never accepts, so the TLS handshake never answers.
class MuteListener {
 public:
  MuteListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for a free one; parallel
    // tests therefore do not collide. getsockname below reads back the port that was chosen.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    // The port in the address is in network byte order and must be converted before it goes into a
    // URL.
    port_ = ntohs(addr.sin_port);
  }
  ~MuteListener() { ::close(fd_); }
  MuteListener(const MuteListener&) = delete;
  MuteListener& operator=(const MuteListener&) = delete;
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// --- check ---------------------------------------------------------------

// Each test starts its own server (ctest runs every test in its own process),
// so cases that differ only in data share one test and one server.

TEST_F(Installer, OnlyANewerReleaseIsOffered) {
  const std::string program = new_program();
  // The signed comment has to name the version under test. With a fixed one the check would end in
  // a mismatch error instead of answering whether the version is newer.
  auto signed_as = [&](const std::string& version) {
    return signature_for(program, true, "quarrow " + version + " linux-x86_64 quarrow");
  };
  // Compared with the running 0.9.11: 0.10.0 is newer because parts compare as numbers, not as
  // text; 0.9.12-beta.1 is newer because 12 > 11 decides before the suffix counts; 0.9.11-rc.1
  // comes before its own release; and 0.9.11+rebuild ranks equal, since build data has no weight
  // in the order.
  const std::pair<const char*, bool> cases[] = {
      {"0.9.12", true},        {"1.0.0", true},           {"0.10.0", true},
      {"0.9.12-beta.1", true}, {"0.9.11", false},         {"0.9.10", false},
      {"0.9.11-rc.1", false},  {"0.9.11+rebuild", false}, {"0.8.99", false}};
  for (const auto& [version, offered] : cases) {
    SCOPED_TRACE(version);
    auto found = quarrow::updater::Updater(
                     settings(publish(version, "/files/", program, signed_as(version))))
                     .check();
    // An older release is not an error: the check must succeed and carry an empty optional.
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found.value().has_value(), offered);
  }
}

// Manifest names differ from the record's: notes becomes body and pub_date becomes date.
TEST_F(Installer, OfferCarriesTheManifestFields) {
  const std::string program = new_program();
  const std::string signature = signature_for(program);
  auto path = publish("0.9.12", "/files/", program, signature);
  auto update = checked(path);
  EXPECT_EQ(update.version, "0.9.12");
  EXPECT_EQ(update.body, "Faster scans.");
  EXPECT_EQ(update.date, std::optional<std::string>("2026-12-01T10:00:00Z"));
  EXPECT_EQ(update.url, server_->url("/files/" + name_ + ".bin"));
  EXPECT_EQ(update.signature, signature);
  // The JSON form has exactly three fields. The URL and the signature stay in the record and are
  // not passed on, and the full comparison fails if one is added.
  EXPECT_EQ(quarrow::updater::to_json(update), nlohmann::json({{"version", "0.9.12"},
                                                               {"body", "Faster scans."},
                                                               {"date", "2026-12-01T10:00:00Z"}}));
}

TEST_F(Installer, CheckSendsNoHeadersOfItsOwn) {
  auto path = publish("0.9.12", "/files/", new_program(), signature_for(new_program()));
  ASSERT_EQ(path.rfind("/files/", 0), 0u);
  // Dropping the 7 characters of "/files/" turns "/files/NAME.json" into "/bare/NAME.json"; the
  // assertion above guards that count. The verdict comes from checked(), which fails unless this
  // route yields an offer.
  checked("/bare/" + path.substr(7));
}

TEST_F(Installer, NoContentMeansNoUpdate) {
  auto found = quarrow::updater::Updater(settings("/status/204")).check();
  // Status 204 is a successful answer with nothing in it, unlike the 404 and 500 that
  // CheckFailuresSayWhy expects as errors.
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(found.value());
}

TEST_F(Installer, RedirectedManifestIsFollowed) {
  auto path = publish("0.9.12", "/files/", new_program(), signature_for(new_program()));
  // The published path begins with a slash, so this asks for "/redirect/files/NAME.json". The
  // version, platform and signature rules apply to what the redirect leads to.
  checked("/redirect" + path);
}

TEST_F(Installer, CheckFailuresSayWhy) {
  auto raw = [this](const std::string& text) {
    server_->put(name_ + ".json", text);
    return "/files/" + name_ + ".json";
  };
  // The cases are functions, not ready paths, because they all write the same manifest file. Run
  // while the table is built, the last text would replace the others and every case would read it.
  const std::pair<std::function<std::string()>, const char*> cases[] = {
      {[] { return std::string("/status/500"); }, "update check failed: HTTP 500"},
      {[] { return std::string("/status/404"); }, "update check failed: HTTP 404"},
      {[&] { return raw("{\"version\": "); },
       "update check failed: the manifest is not a JSON object"},
      {[&] { return raw("[1, 2]"); }, "update check failed: the manifest is not a JSON object"},
      {[&] { return raw(R"({"platforms": {}})"); },
       "update check failed: the manifest has no version"},
      {[&] { return raw(R"({"version": "latest"})"); },
       "update check failed: invalid version in the manifest: latest"},
      {[&] {
         // A well-formed manifest that only serves another platform is an error, not "no update".
         return raw(
             R"({"version": "0.9.12", "platforms": {"darwin-aarch64-app": {"url": "https://x", "signature": "s"}}})");
       },
       "update check failed: the manifest has no entry for platform linux-x86_64"},
      {[&] { return raw(R"({"version": "0.9.12"})"); },
       "update check failed: the manifest has no platforms"},
      {[&] {
         return raw(
             R"({"version": "0.9.12", "platforms": {"linux-x86_64": {"url": "https://x"}}})");
       },
       "update check failed: the platform entry has no signature"},
      {[&] {
         return raw(R"({"version": "0.9.12", "platforms": {"linux-x86_64": {"signature": "s"}}})");
       },
       "update check failed: the platform entry has no url"},
  };
  for (const auto& [arrange, error] : cases) {
    SCOPED_TRACE(error);
    auto found = quarrow::updater::Updater(settings(arrange())).check();
    ASSERT_FALSE(found);
    // The full text is compared, so a change of wording in the updater has to be made here too.
    EXPECT_EQ(found.error(), error);
  }
}

TEST_F(Installer, PlainHttpIsRefused) {
  auto s = settings("/status/204");
  s.endpoint = "http" + s.endpoint.substr(5);
  auto found = quarrow::updater::Updater(s).check();
  ASSERT_FALSE(found);
  // Only the prefix is checked; the reason after it is left open.
  EXPECT_THAT(found.error(), StartsWith("update check failed: "));
}

TEST_F(Installer, AServerOutsideTheTrustStoreIsRefused) {
  auto s = settings("/status/204");
  s.ca_file.clear();  // the system's store does not know the test authority
  auto found = quarrow::updater::Updater(s).check();
  ASSERT_FALSE(found);
  EXPECT_THAT(found.error(), StartsWith("update check failed: "));
}

// A server that takes the connection and then says nothing must not hold the
// check for ever: the page shares every later check with a running one, so a
// hung check would stop updates until the next start. The limits are the
// product's, shortened so the test takes seconds.
TEST_F(Installer, ASilentServerFailsTheCheckInsteadOfHangingIt) {
  MuteListener mute;
  // The two cases stop at different stages. The first gets through the TLS handshake and then
  // receives nothing, so the low-speed limit ends it; the second never finishes the handshake,
  // which counts as connecting, so the connect limit ends it.
  const std::pair<std::string, const char*> cases[] = {
      {server_->url("/silent/latest.json"),
       "update check failed: the server sent less than 1 byte/s for 1 s"},
      {mute.url("/latest.json"), "update check failed: no connection to the server within 1 s"},
  };
  for (const auto& [endpoint, error] : cases) {
    SCOPED_TRACE(endpoint);
    auto s = settings("/unused");
    s.endpoint = endpoint;
    // 1000 ms here and 1 s below are the numbers that appear in the expected messages; change them
    // together.
    s.network.connect_timeout_ms = 1000;
    s.network.low_speed_seconds = 1;
    quarrow::updater::Updater up(s);
    // The updater is captured by copy because a hung thread would outlive this round of the loop.
    auto found = within<quarrow::Result<std::optional<quarrow::updater::Update>>>(
        std::chrono::seconds(20), [up] { return up.check(); });
    ASSERT_TRUE(found) << "the check still hangs after 20 s";
    // Three layers by now: the outer optional for the time limit, the Result for the check, and
    // the optional update inside it.
    ASSERT_FALSE(*found);
    EXPECT_EQ(found->error(), error);
  }
}

// --- download and install ------------------------------------------------

TEST_F(Installer, NewerReleaseIsDownloadedInstalledAndRestartedInto) {
  const std::string program = new_program();
  auto update = checked(publish("0.9.12", "/files/", program, signature_for(program)));
  Events events;
  auto done =
      quarrow::updater::Updater(settings("/unused")).download_and_install(update, events.sink());
  ASSERT_TRUE(done) << done.error();

  // Started, at least one Progress and Finished make three. This must stop the test when it fails,
  // because all[1] is read below.
  ASSERT_GE(events.all.size(), 3u);
  EXPECT_EQ(events.all.front().kind, Kind::Started);
  EXPECT_EQ(events.all.front().content_length, std::optional<uint64_t>(program.size()));
  EXPECT_EQ(events.all.back().kind, Kind::Finished);
  EXPECT_EQ(events.count(Kind::Started), 1u);
  EXPECT_EQ(events.count(Kind::Finished), 1u);
  // The chunk lengths must add up to the announced size exactly: no piece is reported twice and
  // none is missed.
  EXPECT_EQ(events.progress_sum(), program.size());
  EXPECT_EQ(quarrow::updater::to_json(events.all.front()),
            nlohmann::json({{"event", "Started"}, {"data", {{"contentLength", program.size()}}}}));
  EXPECT_EQ(quarrow::updater::to_json(events.all[1]),
            nlohmann::json(
                {{"event", "Progress"}, {"data", {{"chunkLength", events.all[1].chunk_length}}}}));
  EXPECT_EQ(quarrow::updater::to_json(events.all.back()),
            nlohmann::json({{"event", "Finished"}, {"data", nlohmann::json::object()}}));

  EXPECT_EQ(read_file(exe_), program);
  struct stat st;
  ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
  // The mask 07777 covers the set-id and sticky bits as well as the nine permission bits, so an
  // extra one would show.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_THAT(names_in(install_dir_.path()), ::testing::ElementsAre("quarrow"));

  // Same arguments, new program; the stray descriptor 50 did not follow.
  quarrow::updater::LaunchRecord record{exe_, {"quarrow", "--autoscan", "/some dir"}};
  // The exact comparison covers three things at once: the version proves which file ran, the
  // arguments arrived in order, and a second line would mean descriptor 50 was inherited.
  EXPECT_EQ(output_of_restart(record), "quarrow 0.9.12 --autoscan /some dir\n");
}

TEST_F(Installer, PlainSignatureAndUnknownLengthAlsoInstall) {
  const std::string program = new_program();
  // Two independent variations share this test: the false asks for a signature that is not
  // prehashed, and the /nolength/ route sends the program without announcing its size.
  auto update = checked(publish("0.9.12", "/nolength/", program, signature_for(program, false)));
  Events events;
  auto done =
      quarrow::updater::Updater(settings("/unused")).download_and_install(update, events.sink());
  ASSERT_TRUE(done) << done.error();
  ASSERT_FALSE(events.all.empty());
  EXPECT_EQ(events.all.front().kind, Kind::Started);
  // With no announced length the field is absent rather than 0, and the JSON carries an empty data
  // object. Progress must still add up to the full size.
  EXPECT_FALSE(events.all.front().content_length);
  EXPECT_EQ(quarrow::updater::to_json(events.all.front()),
            nlohmann::json({{"event", "Started"}, {"data", nlohmann::json::object()}}));
  EXPECT_EQ(events.progress_sum(), program.size());
  EXPECT_EQ(events.all.back().kind, Kind::Finished);
  EXPECT_EQ(read_file(exe_), program);
}

TEST_F(Installer, RedirectedDownloadIsFollowed) {
  const std::string program = new_program();
  auto update = checked(publish("0.9.12", "/redirect/files/", program, signature_for(program)));
  // A null sink is allowed: a caller that does not want events need not supply a function.
  auto done = quarrow::updater::Updater(settings("/unused")).download_and_install(update, nullptr);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(exe_), program);
}

TEST_F(Installer, BrokenReleasesAreRefusedAndTheProgramIsLeftAlone) {
  const std::string program = new_program();
  const std::string own_key = ms::encode_public_key(keys_.public_key);
  // Differs from signature_for() in taking the key, so a case can sign with one that is not the
  // configured key.
  auto sign_with = [&](const ms::SecretKey& key, const std::string& data) {
    ms::SignOptions o;
    o.trusted_comment = kReleaseComment;
    return ms::base64_encode(ms::sign(key, data, o));
  };
  // Publishes what the server should send with the given signature; answers
  // the offered update and the key the build is configured with.
  // The record is made here rather than by the check, which would already
  // refuse most of these before anything could be downloaded.
  auto release = [&](const std::string& route, const std::string& served,
                     const std::string& signature) {
    publish("0.9.12", route, served, signature);
    quarrow::updater::Update offer;
    offer.version = "0.9.12";
    offer.url = server_->url(route + name_ + ".bin");
    offer.signature = signature;
    return std::make_pair(offer, own_key);
  };
  // The valid baseline. Cases start from it and spoil one thing, so the expected error can only
  // come from that change.
  auto good = [&] { return release("/files/", program, sign_with(keys_.secret_key, program)); };
  // The signature stays valid here, so the failure has to come from the transfer.
  auto pointing_at = [&](const std::string& url) {
    auto r = good();
    r.first.url = url;
    return r;
  };

  // arrange runs inside the loop, just before its case, because the cases overwrite the same
  // served file. It answers the offer and the public key to configure.
  struct Case {
    const char* name;
    std::function<std::pair<quarrow::updater::Update, std::string>()> arrange;
    const char* error;
  };
  const Case cases[] = {
      {"tampered download",
       [&] {
         std::string changed = program;
         // Flips one bit in the middle. The length and the signed comment stay right, so only the
         // signature over the content can reveal the change.
         changed[changed.size() / 2] ^= 1;
         return release("/files/", changed, sign_with(keys_.secret_key, program));
       },
       "signature verification failed: signature does not match the download"},
      {"other key with our key id",
       [&] {
         auto other = ms::generate_keypair().secret_key;
         // With the matching id the key id check passes and the signature itself has to fail;
         // without this line the case would end as "key id mismatch".
         other.key_id = keys_.secret_key.key_id;
         return release("/files/", program, sign_with(other, program));
       },
       // Found before the download, by the trusted comment's own signature.
       "signature verification failed: trusted comment signature does not match"},
      {"our key under another key id",
       [&] {
         auto other = keys_.secret_key;
         // The reverse of the case above: the right secret under a wrong id. XOR with 0xff changes
         // every bit of the byte, so the id is sure to differ.
         other.key_id[0] ^= 0xff;
         return release("/files/", program, sign_with(other, program));
       },
       "signature verification failed: key id mismatch"},
      {"build configured with another key",
       [&] {
         auto r = good();
         r.second = ms::encode_public_key(ms::generate_keypair().public_key);
         return r;
       },
       "signature verification failed: key id mismatch"},
      {"trusted comment edited",
       [&] {
         ms::SignOptions o;
         o.trusted_comment = kReleaseComment;
         auto sig = ms::sign(keys_.secret_key, program, o);
         // The first line, "untrusted comment: ", contains the searched text too, so the search
         // starts after the first newline. The text is 17 characters long, so the x lands at the
         // start of the value: "xquarrow 0.9.12 ...". The expected error shows that the comment's
         // signature is checked before its form.
         sig.insert(sig.find("trusted comment: ", sig.find('\n') + 1) + 17, "x");
         return release("/files/", program, ms::base64_encode(sig));
       },
       "signature verification failed: trusted comment signature does not match"},
      {"signature not base64", [&] { return release("/files/", program, "@@@@"); },
       "signature verification failed: malformed signature"},
      {"configured key garbled",
       [&] {
         auto r = good();
         r.second = "not a key";
         return r;
       },
       "signature verification failed: invalid public key"},
      {"server closes before the announced length",
       [&] { return release("/truncate/", program, sign_with(keys_.secret_key, program)); },
       "download failed: transfer closed with 100 bytes remaining to read"},
      {"server error", [&] { return pointing_at(server_->url("/status/500")); },
       "download failed: HTTP 500"},
      {"release missing", [&] { return pointing_at(server_->url("/files/no-such-release.bin")); },
       "download failed: HTTP 404"},
      {"server unreachable", [&] { return pointing_at("https://127.0.0.1:1/quarrow"); },
       "download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the old program for each round, so a case that wrongly installed something cannot
    // affect the next.
    write_file(exe_, kOldProgram, 0755);
    auto [update, key] = c.arrange();
    auto s = settings("/unused");
    s.public_key = key;
    Events events;
    auto done = quarrow::updater::Updater(s).download_and_install(update, events.sink());
    ASSERT_FALSE(done);
    // A prefix match, because the unreachable server's entry gives only the start of its message.
    EXPECT_THAT(done.error(), StartsWith(c.error));
    expect_untouched();
  }
}

// The manifest's version and platform are not signed; the trusted comment
// is. A genuine older release offered under a newer number, or a build for
// another processor, must not get in, and is refused before its download.
TEST_F(Installer, AReleaseInstallsOnlyAsTheVersionAndPlatformItWasSignedFor) {
  const std::string older = "#!/bin/sh\necho \"quarrow 0.9.5 $*\"\n";
  struct Case {
    const char* manifest_version;
    const char* comment;
    const char* error;
  };
  // Each row breaks one agreement: version, platform, build suffix, or the comment's form. The
  // third shows that the signed version must match as text: 0.9.12+2 is refused as 0.9.12 although
  // the two rank equal in version order.
  const Case cases[] = {
      {"99.0.0", "quarrow 0.9.5 linux-x86_64 quarrow",
       "signature verification failed: the release is signed as version 0.9.5, not 99.0.0"},
      {"0.9.12", "quarrow 0.9.12 linux-aarch64 quarrow",
       "signature verification failed: the release is signed for linux-aarch64, not "
       "linux-x86_64"},
      {"0.9.12", "quarrow 0.9.12+2 linux-x86_64 quarrow",
       "signature verification failed: the release is signed as version 0.9.12+2, not 0.9.12"},
      {"0.9.12", "file:quarrow",
       "signature verification failed: the trusted comment names no release"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    write_file(exe_, kOldProgram, 0755);
    auto path =
        publish(c.manifest_version, "/files/", older, signature_for(older, true, c.comment));
    // The check already refuses to offer it...
    auto found = quarrow::updater::Updater(settings(path)).check();
    ASSERT_FALSE(found);
    // The check and the install apply the same rule, so the text is the same apart from the
    // check's prefix.
    EXPECT_EQ(found.error(), std::string("update check failed: ") + c.error);
    // ...and an update record made up without the check is refused before
    // the download.
    quarrow::updater::Update update;
    update.version = c.manifest_version;
    update.url = server_->url("/files/" + name_ + ".bin");
    update.signature = signature_for(older, true, c.comment);
    Events events;
    auto done =
        quarrow::updater::Updater(settings("/unused")).download_and_install(update, events.sink());
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    // A download that had begun would have left at least a Started event, so an empty list shows
    // that the refusal came first.
    EXPECT_TRUE(events.all.empty()) << "the download was fetched";
    expect_untouched();
  }

  // An update record that did not come through the check: signed and named
  // alike, but not newer than the running program.
  quarrow::updater::Update same;
  same.version = "0.9.11";
  same.url = server_->url("/files/" + name_ + ".bin");
  // The comment agrees with the record in version and platform, so only the rule that a release
  // must be newer is left to refuse it. The equal version is the boundary case.
  same.signature = signature_for(older, true, "quarrow 0.9.11 linux-x86_64 quarrow");
  auto done = quarrow::updater::Updater(settings("/unused")).download_and_install(same, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "signature verification failed: the release 0.9.11 is not newer than 0.9.11");
  expect_untouched();
}

TEST_F(Installer, TheProgramFileKeepsItsMode) {
  const std::string program = new_program();
  auto update = checked(publish("0.9.12", "/files/", program, signature_for(program)));
  // One offer serves all three rounds, since installing does not use it up. Each round writes the
  // old program again with its own mode, which the new file must take over.
  for (mode_t mode : {0700, 0750, 0755}) {
    SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
    write_file(exe_, kOldProgram, mode);
    auto done =
        quarrow::updater::Updater(settings("/unused")).download_and_install(update, nullptr);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(read_file(exe_), program);
    struct stat st;
    ASSERT_EQ(::stat(exe_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
}

TEST_F(Installer, ADownloadThatStallsFailsAndLeavesTheProgramAlone) {
  const std::string program = new_program();
  // Only the program's route stalls; the manifest is still served normally, so the check before it
  // succeeds.
  auto update = checked(publish("0.9.12", "/stall/", program, signature_for(program)));
  auto s = settings("/unused");
  s.network.low_speed_seconds = 1;
  quarrow::updater::Updater up(s);
  // Shared with the thread, because sink() points into this object and a hung download could go on
  // using it after the test has returned.
  auto events = std::make_shared<Events>();
  auto done = within<quarrow::Result<void>>(std::chrono::seconds(20), [up, update, events] {
    return up.download_and_install(update, events->sink());
  });
  ASSERT_TRUE(done) << "the download still hangs after 20 s";
  ASSERT_FALSE(*done);
  EXPECT_EQ(done->error(), "download failed: the server sent less than 1 byte/s for 1 s");
  // Some bytes must have arrived, which places the stall in the middle of the transfer and not at
  // the connection. Finished must be absent, since it would announce a complete download.
  EXPECT_GT(events->progress_sum(), 0u);
  EXPECT_EQ(events->count(Kind::Finished), 0u);
  expect_untouched();
}

TEST_F(Installer, MissingProgramFileIsAnInstallFailure) {
  const std::string program = new_program();
  auto update = checked(publish("0.9.12", "/files/", program, signature_for(program)));
  auto s = settings("/unused");
  // The release is valid, so the error can only come from the install step. The folder check that
  // follows also shows that no file named "gone" was created.
  s.executable_path = install_dir_ / "gone";
  auto done = quarrow::updater::Updater(s).download_and_install(update, nullptr);
  ASSERT_FALSE(done);
  EXPECT_THAT(done.error(), StartsWith("install failed: "));
  expect_untouched();
}

TEST_F(Installer, ALinkIsFollowedToTheProgramFile) {
  const std::string program = new_program();
  auto update = checked(publish("0.9.12", "/files/", program, signature_for(program)));
  std::string link = install_dir_ / "quarrow-link";
  fs::create_symlink(exe_, link);
  auto s = settings("/unused");
  // The updater is given the link, not the file. Replacing the path as given would turn the link
  // into a regular file and leave the old program where it was, so both the link and its target
  // are checked.
  s.executable_path = link;
  auto done = quarrow::updater::Updater(s).download_and_install(update, nullptr);
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(exe_), program);
}

TEST_F(Installer, ReleaseScriptOutputIsAcceptedEndToEnd) {
  // The signing tool is built with this test (the script would otherwise
  // compile it on each run, which is too slow for a unit test).
  const std::string signer = std::string(QUARROW_PROGRAM_QUARROW_SIGN);
  // Stops here with a clear message; otherwise a missing tool would show up as a failed script.
  ASSERT_EQ(::access(signer.c_str(), X_OK), 0) << signer << " is not built";
  TempDir release;
  const std::string key_file = release / "secret.key";
  // The script signs with this test's own key, the one whose public half settings() configures, so
  // the updater can accept its output.
  write_file(key_file, ms::encode_secret_key(keys_.secret_key), 0600);
  const std::string program = new_program();
  write_file(release / "quarrow", program, 0755);
  // The manifest goes straight into the server's folder under this test's name. The URL written
  // into it must be the one under which the program is put below, since the updater downloads from
  // there.
  const std::string cmd =
      "QUARROW_SIGN='" + signer + "' '" + QUARROW_SOURCE_DIR + "/tools/release-sign.sh' --key '" +
      key_file + "' --file '" + (release / "quarrow") +
      "' --version 0.9.12 --notes 'Signed by the script.'" + " --platform linux-x86_64 --url '" +
      server_->url("/files/" + name_ + ".bin") + "' --out '" + server_->root() + "/" + name_ +
      ".json' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  server_->put(name_ + ".bin", program);

  auto update = checked("/files/" + name_ + ".json");
  EXPECT_EQ(update.body, "Signed by the script.");
  auto done = quarrow::updater::Updater(settings("/unused")).download_and_install(update, nullptr);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_file(exe_), program);
}

// --- the signed release comment --------------------------------------------

TEST(ReleaseComment, OnlyTheReleaseScriptsExactFormIsRead) {
  // The variable is reused for the second form, so each parse is asserted before its fields are
  // read.
  auto read = quarrow::updater::parse_release_comment("quarrow 0.9.12 linux-x86_64 quarrow");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "0.9.12");
  EXPECT_EQ(read->platform, "linux-x86_64");
  EXPECT_EQ(read->file, "quarrow");
  // The version may carry a pre-release and a build suffix. The file name is everything after the
  // third space, so it may contain spaces itself.
  read = quarrow::updater::parse_release_comment(
      "quarrow 1.0.0-rc.1+7 linux-aarch64 quarrow 1.0 (test)");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->version, "1.0.0-rc.1+7");
  EXPECT_EQ(read->platform, "linux-aarch64");
  EXPECT_EQ(read->file, "quarrow 1.0 (test)");

  // Near misses that must all be refused: missing or empty fields, doubled or leading spaces, a
  // tab as separator, a capital Q, a version of two numbers, a slash in the platform and a control
  // character in the file name.
  for (const char* text :
       {"", "file:update", "file:quarrow", "quarrow", "quarrow 0.9.12",
        "quarrow 0.9.12 linux-x86_64", "quarrow 0.9.12 linux-x86_64 ",
        "quarrow  0.9.12 linux-x86_64 quarrow", "quarrow 0.9.12  linux-x86_64 quarrow",
        " quarrow 0.9.12 linux-x86_64 q", "Quarrow 0.9.12 linux-x86_64 quarrow",
        "quarrow: 0.9.12 linux-x86_64 q", "quarrow latest linux-x86_64 quarrow",
        "quarrow 0.9 linux-x86_64 quarrow", "quarrow 0.9.12\tlinux-x86_64 quarrow",
        "quarrow 0.9.12 linux/x86 quarrow", "quarrow 0.9.12 linux-x86_64 quar\x1brow"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(quarrow::updater::parse_release_comment(text));
  }
}

// --- restart -------------------------------------------------------------

TEST(Restart, LaunchRecordNamesThisProgramAndItsArguments) {
  // The first argument is a bare name, not a path, so the executable has to come from the running
  // process. The arguments are kept as given, including the first.
  auto r = quarrow::updater::make_launch_record({"updater_tests", "--smoke", "/tmp"});
  EXPECT_EQ(r.executable, fs::canonical("/proc/self/exe").string());
  EXPECT_THAT(r.argv, ::testing::ElementsAre("updater_tests", "--smoke", "/tmp"));
}

TEST(Restart, AMissingProgramIsReportedNotFatal) {
  // No child process is needed here: the exec cannot succeed, so the call returns and the test
  // program lives on.
  auto failed = quarrow::updater::restart(
      quarrow::updater::LaunchRecord{"/nonexistent/quarrow", {"quarrow"}});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), HasSubstr("restart failed: /nonexistent/quarrow"));
}

}  // namespace
