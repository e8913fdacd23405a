// The updater against the loopback HTTPS server with keys made at test time: the check, the
// download with its progress, the refusals that must leave the program's files untouched, and
// the swap with its rollback.
#include "platform/linux/in_place_updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../../support/file_text.hpp"
#include "../../support/minisign_keys.hpp"
#include "../../support/tar_archive.hpp"
#include "../../support/temp_dir.hpp"
#include "base/base64.hpp"
#include "base/unique_fd.hpp"
#include "https_server/https_server.hpp"

namespace corvane::platform {
namespace {

using testing::MinisignKeys;
using testing::read_file_text;
using testing::TarEntry;
using testing::TempDir;
using testing::write_file_text;

// This one key is used three times: options() gives it to the updater, publish() files the package
// under it in the manifest, and the default trusted comment signs it. All three must agree for an
// offer to install.
constexpr const char* kPlatform = "linux-test";
constexpr const char* kManifestPath = "/linux/latest.json";
constexpr const char* kPackagePath = "/packages/corvane-0.3.0.tar.gz";

// Values of the processor field in an ELF header. foreign_machine() needs two of them so that it
// can pick the one that is not its own.
constexpr std::uint16_t kAarch64 = 183;
constexpr std::uint16_t kX86_64 = 62;

// A program for a package: this test's own ELF header (so built for this system's processor,
// or for `machine` when given) and a marker after it.
std::string program(const std::string& marker, std::optional<std::uint16_t> machine = {}) {
  // An ELF header for 64-bit programs is 64 bytes long. Taking it from the running test gives a
  // header that suits this machine without having to know which machine that is.
  std::string header = read_file_text("/proc/self/exe").substr(0, 64);
  // The processor field is the two bytes at offsets 18 and 19. kAarch64, which is 183, is stored
  // as 0xb7 and then 0x00.
  if (machine) {
    // The test program is little-endian on every processor it is built for here.
    header[18] = static_cast<char>(*machine & 0xff);
    header[19] = static_cast<char>(*machine >> 8);
  }
  return header + marker;
}

// Another processor than this one.
std::uint16_t foreign_machine() {
  const std::string own = program("");
  // Plain char may be signed, so each byte goes through unsigned char first. Otherwise 0xb7 would
  // widen to a negative number and its sign bits would spoil the combined value.
  const auto machine = static_cast<std::uint16_t>(static_cast<unsigned char>(own[18]) |
                                                  (static_cast<unsigned char>(own[19]) << 8));
  // The answer differs from the own processor in every case: an aarch64 machine gets kX86_64, and
  // anything else gets kAarch64.
  return machine == kAarch64 ? kX86_64 : kAarch64;
}

// The smallest tree the updater installs: a program in bin/ and a resources/ directory. The marker
// text ends up in resources/marker, where the tests read which release is on disk. An empty
// `binary` stands for program("new"), so a test passes one only to have it refused.
std::vector<TarEntry> release(const std::string& marker, const std::string& binary = "") {
  return {TarEntry::dir("bin/"),
          TarEntry::file("bin/Corvane", 0755, binary.empty() ? program("new") : binary),
          TarEntry::dir("resources/"), TarEntry::file("resources/marker", 0644, marker)};
}

// Records what a download reports. The callbacks hold a pointer to this object, so it must stay
// where it is and outlive every call made through them.
struct Progress {
  // One entry per call, so a test can check both how often the start was reported and whether a
  // total came with it.
  std::vector<std::optional<std::uint64_t>> started;
  std::uint64_t received = 0;
  int chunks = 0;
  int finished = 0;

  DownloadProgress callbacks() {
    return {[this](std::optional<std::uint64_t> total) { started.push_back(total); },
            [this](std::uint64_t bytes) {
              // Each call is expected to carry the bytes of one piece, not a running total: the
              // install test compares this sum with the announced length.
              received += bytes;
              ++chunks;
            },
            [this] { ++finished; }};
  }
};

// What a test may change about a publication. With both fields unset the package is signed for the
// offered version and this platform, and the manifest states no size.
struct Publication {
  // The signature's trusted comment; by default minisign's fields, the offered version and the
  // test's platform.
  std::optional<std::string> trusted_comment;
  // The manifest's "size": nothing for none, else the package's length plus this.
  std::optional<std::int64_t> size_delta;
};

// Each test gets its own directory, keys, server and cancel flag. The installation is
// base_/Corvane, and the updater puts its work directories and the replaced files beside it, so
// listing base_ shows anything left over.
class InPlaceUpdaterTest : public ::testing::Test {
 protected:
  // ADownloadStopsAtTheManifestSizeOrTheCeiling calls this again to put the old files back after a
  // successful install, so it must work on directories that already exist, as create_directories
  // does.
  void SetUp() override {
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "resources");
    write_file_text(root_ / "bin/Corvane", "#!/bin/sh\necho old\n");
    std::filesystem::permissions(root_ / "bin/Corvane", std::filesystem::perms(0755));
    write_file_text(root_ / "resources/marker", "old");
    std::filesystem::create_directories(lists_);
  }

  // Builds a fresh set on each call, so a test can change one field before it makes its updater.
  // The package lists directory starts out empty, which leaves the program unclaimed by any
  // package manager.
  InPlaceUpdaterOptions options() {
    InPlaceUpdaterOptions o;
    o.endpoint = server_.base_url() + kManifestPath;
    // The key's whole text is encoded, not just its key line, in the same way as publish() encodes
    // the signature for the manifest.
    o.pubkey = base64::encode(keys_.public_key_text());
    o.current_version = "0.2.11";
    o.platform_key = kPlatform;
    o.executable = root_ / "bin/Corvane";
    o.package_lists = lists_;
    o.https.ca_file = server_.ca_file();
    return o;
  }

  // Serves the package made of `entries`, signed by `signer`, and a manifest offering it as
  // `version`; answers the signature file's text.
  std::string publish(const std::string& version, const std::vector<TarEntry>& entries,
                      const MinisignKeys& signer,
                      const Publication& publication = Publication{std::nullopt, std::nullopt}) {
    write_tar(base_ / "made.tar.gz", entries);
    // The default comment is a row of fields divided by tabs, for 0.3.0 "timestamp:0",
    // "file:package", "version:0.3.0" and "platform:linux-test". The updater reads the version and
    // the platform from it, so a test that replaces the comment must spell out each field it wants
    // signed.
    std::string signature = signer.sign(
        base_ / "made.tar.gz", false,
        publication.trusted_comment.value_or("timestamp:0\tfile:package\tversion:" + version +
                                             "\tplatform:" + kPlatform));
    std::string package = read_file_text(base_ / "made.tar.gz");
    std::string size;
    // The sum is done in signed numbers so that a negative difference would work too. For a
    // package of 900 bytes, a delta of 0 writes 900 and a delta of 10 writes 910; without a delta
    // the field is left out and the offer has no size.
    if (publication.size_delta) {
      size = R"(,"size":)" +
             std::to_string(static_cast<std::int64_t>(package.size()) + *publication.size_delta);
    }
    server_.put(kPackagePath, package);
    server_.put(kManifestPath, R"({"version":")" + version +
                                   R"(","notes":"n","pub_date":"2026-12-01T00:00:00Z",)"
                                   R"("platforms":{")" +
                                   kPlatform + R"(":{"url":")" + server_.base_url() + kPackagePath +
                                   R"(","signature":")" + base64::encode(signature) + R"(")" +
                                   size + "}}}");
    // The archive was made beside the installation, so it has to go before expect_untouched() or
    // another test lists that directory.
    std::filesystem::remove(base_ / "made.tar.gz");
    // This is the plain text, while the manifest carries it in base64. An offer from check() holds
    // the plain text as well, so the two can be compared, and a test can build an offer by hand
    // from this value.
    return signature;
  }

  // Goes through the two layers of the answer: an error means the check failed, an empty optional
  // means there is nothing to offer. A function that returns a value cannot use ASSERT, so after a
  // failure it returns an empty offer instead of reading one that is not there.
  UpdateOffer offer_from_check(InPlaceUpdater& updater) {
    auto checked = updater.check(std::chrono::seconds(15), cancel_);
    EXPECT_TRUE(checked) << checked.error().message;
    EXPECT_TRUE(checked && *checked) << "no update offered";
    return checked && *checked ? **checked : UpdateOffer{};
  }

  // The program's files are exactly the old ones and nothing else is left beside them.
  void expect_untouched() {
    EXPECT_EQ(read_file_text(root_ / "resources/marker"), "old");
    EXPECT_EQ(read_file_text(root_ / "bin/Corvane"), "#!/bin/sh\necho old\n");
    std::vector<std::string> beside;
    // The iterator also returns names that start with a dot, so a forgotten work directory shows
    // up here, as does a Corvane.previous that a refused install should not have made.
    for (const auto& e : std::filesystem::directory_iterator(base_.path())) {
      beside.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before the comparison. The capital C
    // sorts before the small l.
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"Corvane", "lists"}));
  }

  // Must be declared before root_ and lists_, whose initialisers use it.
  TempDir base_;
  std::filesystem::path root_ = base_ / "Corvane";
  std::filesystem::path lists_ = base_ / "lists";
  MinisignKeys keys_;
  testing::TestHttpsServer server_;
  // Passed to every check and download. Once set it stays set for the rest of the test, but the
  // next test has a fixture of its own.
  std::atomic<bool> cancel_{false};
};

// The running version is 0.2.11. 0.2.12-beta.1 is higher but a pre-release, which a release does
// not take; build metadata such as +rebuilt does not make a version newer; and 0.2.11-rc.1 comes
// before 0.2.11. One updater answers all the cases, so it must read the manifest anew for each
// check.
TEST_F(InPlaceUpdaterTest, OffersOnlyAStrictlyNewerVersion) {
  InPlaceUpdater updater(options());
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.3.0", true},           {"0.2.12-beta.1", false}, {"0.2.11", false},
               {"0.2.11+rebuilt", false}, {"0.2.10", false},        {"0.2.11-rc.1", false},
               {"0.1.99", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string signature = publish(c.version, release("new"), keys_);
    auto checked = updater.check(std::chrono::seconds(15), cancel_);
    ASSERT_TRUE(checked) << checked.error().message;
    ASSERT_EQ(checked->has_value(), c.offered);
    if (c.offered) {
      // The signature must equal the text from before the base64 encoding. The last field is empty
      // because no size was published.
      EXPECT_EQ(**checked,
                (UpdateOffer{c.version, "n", "2026-12-01T00:00:00Z",
                             server_.base_url() + kPackagePath, signature, std::nullopt}));
    }
  }
}

// Here a pre-release is running, so later pre-releases are offered too. 0.3.0-beta.9 is older than
// 0.3.0-rc.1 although 9 is more than 1, because "beta" sorts before "rc" and decides first.
TEST_F(InPlaceUpdaterTest, APreReleaseTakesNewerPreReleasesAndReleases) {
  InPlaceUpdaterOptions o = options();
  o.current_version = "0.3.0-rc.1";
  InPlaceUpdater updater(std::move(o));
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"0.3.0-rc.2", true},  {"0.3.0", true},         {"0.4.0-beta.1", true},
               {"0.3.0-rc.1", false}, {"0.3.0-beta.9", false}, {"0.2.11", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    publish(c.version, release("new"), keys_);
    auto checked = updater.check(std::chrono::seconds(15), cancel_);
    ASSERT_TRUE(checked) << checked.error().message;
    EXPECT_EQ(checked->has_value(), c.offered);
  }
}

TEST_F(InPlaceUpdaterTest, ACheckThatCannotBeAnsweredFails) {
  InPlaceUpdater updater(options());
  publish("0.3.0", release("new"), keys_);
  testing::Misbehaviour not_found;
  not_found.status = 404;
  testing::Misbehaviour stalls;
  stalls.stall_before_head = std::chrono::milliseconds(3000);
  for (const auto& misbehaviour : {not_found, stalls}) {
    server_.misbehave(kManifestPath, misbehaviour);
    // The limit of 500 ms is well below the stall of 3000 ms, so the second case ends by running
    // out of time and not by getting an answer.
    EXPECT_FALSE(updater.check(std::chrono::milliseconds(500), cancel_));
  }
  // This manifest is valid JSON but lacks "platforms". The message must name the missing key,
  // which shows that the check failed on the content and not on the connection.
  server_.put(kManifestPath, R"({"version":"0.3.0"})");
  auto malformed = updater.check(std::chrono::seconds(15), cancel_);
  ASSERT_FALSE(malformed);
  EXPECT_NE(malformed.error().message.find("platforms"), std::string::npos);
}

TEST_F(InPlaceUpdaterTest, AnInstallationThatCannotBeReplacedIsOfferedNothing) {
  publish("0.3.0", release("new"), keys_);
  // The system's package manager lists the program.
  write_file_text(lists_ / "corvane.list", "/.\n" + root_.string() + "/bin/Corvane\n");
  InPlaceUpdater listed(options());
  auto checked = listed.check(std::chrono::seconds(15), cancel_);
  ASSERT_TRUE(checked);
  // The check succeeds with an empty answer: an installation that cannot be replaced is no error,
  // there is just nothing to offer.
  EXPECT_FALSE(*checked);
  // The install refuses by itself as well, so a caller that brings its own offer gets no further
  // than the check did.
  EXPECT_FALSE(listed.download_and_install(
      UpdateOffer{"0.3.0", "", "", server_.base_url() + kPackagePath, "", std::nullopt}, {},
      cancel_));
  std::filesystem::remove(lists_ / "corvane.list");
  // Not a self-contained directory: no resources beside bin/.
  std::filesystem::rename(root_ / "resources", base_ / "moved");
  // The list is gone again, so the missing resources directory is the one reason left for offering
  // nothing.
  InPlaceUpdater loose(options());
  checked = loose.check(std::chrono::seconds(15), cancel_);
  ASSERT_TRUE(checked);
  EXPECT_FALSE(*checked);
  // Covers both updaters: each decided from the local files before any request for the manifest.
  EXPECT_EQ(server_.request_count(kManifestPath), 0u) << "the server was asked";
}

TEST_F(InPlaceUpdaterTest, InstallsWithProgressAndKeepsTheOldFiles) {
  InPlaceUpdater updater(options());
  publish("0.3.0", release("new"), keys_);
  UpdateOffer offer = offer_from_check(updater);
  Progress progress;
  auto installed = updater.download_and_install(offer, progress.callbacks(), cancel_);
  ASSERT_TRUE(installed) << installed.error().message;

  ASSERT_EQ(progress.started.size(), 1u);
  // The manifest stated no size here, so the total comes from the length that the server declared
  // for the package.
  ASSERT_TRUE(progress.started[0]);
  EXPECT_EQ(progress.received, *progress.started[0]);
  EXPECT_GE(progress.chunks, 1);
  EXPECT_EQ(progress.finished, 1);
  EXPECT_EQ(read_file_text(root_ / "resources/marker"), "new");
  EXPECT_EQ(read_file_text(root_ / "bin/Corvane"), program("new"));
  // The replaced directory is kept whole under this name instead of being deleted.
  EXPECT_EQ(read_file_text(base_ / "Corvane.previous/resources/marker"), "old");
  // Work directories have names that start with a dot, so none may remain after a success.
  // Corvane.previous has no such dot and may stay.
  for (const auto& e : std::filesystem::directory_iterator(base_.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path() << " left behind";
  }
}

TEST_F(InPlaceUpdaterTest, APackageWithoutALengthReportsNoTotal) {
  InPlaceUpdater updater(options());
  publish("0.3.0", release("new"), keys_);
  UpdateOffer offer = offer_from_check(updater);
  testing::Misbehaviour no_length;
  no_length.omit_content_length = true;
  server_.misbehave(kPackagePath, no_length);
  Progress progress;
  // Without a declared length the start must still be reported once, with an empty total, and the
  // received bytes must still be counted.
  ASSERT_TRUE(updater.download_and_install(offer, progress.callbacks(), cancel_));
  ASSERT_EQ(progress.started.size(), 1u);
  EXPECT_FALSE(progress.started[0]);
  EXPECT_GT(progress.received, 0u);
}

// The check offers each of these packages, wrong key included, so every refusal has to come from
// download_and_install(). Each case expects a piece of the message, which proves that the package
// was refused for the intended reason and not for an earlier one.
TEST_F(InPlaceUpdaterTest, RefusedPackagesChangeNothingOnDisk) {
  MinisignKeys other;
  std::vector<TarEntry> unsafe = release("new");
  unsafe.push_back(TarEntry::file("../escape", 0644, "x"));
  std::vector<TarEntry> setid = release("new");
  // The leading 4 in the mode is the set-user-ID bit, added to an ordinary 0755.
  setid.push_back(TarEntry::file("bin/helper", 04755, "x"));
  std::vector<TarEntry> linked = release("new");
  linked.push_back(TarEntry::link_to("resources/passwd", "/etc/passwd", false));
  std::vector<TarEntry> no_program = {TarEntry::file("resources/marker", 0644, "new")};
  // The maker's own package of another processor, or a program that is no ELF program at all.
  std::vector<TarEntry> foreign = release("new", program("new", foreign_machine()));
  std::vector<TarEntry> script = release("new", "#!/bin/sh\necho new\n");
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
    const MinisignKeys* signer;
    bool tamper;
    const char* error;
  } cases[] = {
      {"tampered package", release("new"), &keys_, true, "does not match the file"},
      {"wrong key id", release("new"), &other, false, "made with another key"},
      {"climbing entry", unsafe, &keys_, false, "leaves the package's directory"},
      {"set-id entry", setid, &keys_, false, "set-id"},
      {"link entry", linked, &keys_, false, "is a link"},
      {"no program", no_program, &keys_, false, "no program bin/Corvane"},
      {"another processor's program", foreign, &keys_, false, "not this system's"},
      {"a script for a program", script, &keys_, false, "not an ELF program"},
  };
  // One updater runs through all the cases, so a refused package must also leave it able to handle
  // the next one.
  InPlaceUpdater updater(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    publish("0.3.0", c.entries, *c.signer);
    UpdateOffer offer = offer_from_check(updater);
    // The swap comes after the check, so the offer carries a genuine signature made for other
    // bytes. The new archive is built in a directory of its own, because expect_untouched() would
    // find it in base_.
    if (c.tamper) {
      testing::TempDir scratch;
      write_tar(scratch / "evil.tar.gz", release("evil"));
      server_.put(kPackagePath, read_file_text(scratch / "evil.tar.gz"));
    }
    auto installed = updater.download_and_install(offer, {}, cancel_);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << installed.error().message;
    expect_untouched();
  }
  // Looks one level above base_, which expect_untouched() does not list.
  EXPECT_FALSE(std::filesystem::exists(base_.path().parent_path() / "escape"));
}

// Replaces single steps of the swap to make them fail. The exchange really happens, the rename
// after it reports EIO, and the updater has to exchange the two directories a second time to bring
// the old files back. Hence the count of 2.
TEST_F(InPlaceUpdaterTest, AFailureAfterTheSwapRestoresTheOldDirectory) {
  InPlaceUpdaterOptions o = options();
  int exchanges = 0;
  SwapSteps real = system_swap_steps();
  // Counts the calls but does the real exchange, so the files on disk do change places and
  // expect_untouched() tests a true rollback.
  o.swap.exchange = [&](const std::filesystem::path& a, const std::filesystem::path& b) {
    ++exchanges;
    return real.exchange(a, b);
  };
  o.swap.rename = [](const std::filesystem::path&, const std::filesystem::path&) { return EIO; };
  InPlaceUpdater updater(std::move(o));
  publish("0.3.0", release("new"), keys_);
  auto installed = updater.download_and_install(offer_from_check(updater), {}, cancel_);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message.find("the old files are back in place"), std::string::npos)
      << installed.error().message;
  EXPECT_EQ(exchanges, 2) << "swapped and swapped back";
  expect_untouched();

  // An exchange that fails at once changes nothing either.
  InPlaceUpdaterOptions refusing = options();
  // A step reports failure by answering an errno value. With nothing exchanged yet there is
  // nothing to roll back. The manifest published above is still being served, so this updater gets
  // the same offer.
  refusing.swap.exchange = [](const std::filesystem::path&, const std::filesystem::path&) {
    return EXDEV;
  };
  InPlaceUpdater cannot(std::move(refusing));
  ASSERT_FALSE(cannot.download_and_install(offer_from_check(cannot), {}, cancel_));
  expect_untouched();
}

TEST_F(InPlaceUpdaterTest, ACancelledDownloadLeavesNothing) {
  InPlaceUpdater updater(options());
  publish("0.3.0", release("new"), keys_);
  UpdateOffer offer = offer_from_check(updater);
  Progress progress;
  DownloadProgress callbacks = progress.callbacks();
  // Replaces the recording callback. The flag is set when the download has already begun, so this
  // tests stopping in the middle and not a refusal to start.
  callbacks.started = [this](std::optional<std::uint64_t>) { cancel_ = true; };
  ASSERT_FALSE(updater.download_and_install(offer, callbacks, cancel_));
  expect_untouched();
}

TEST_F(InPlaceUpdaterTest, APackageIsInstalledOnlyAsTheVersionItsSignatureNames) {
  // A genuine old release offered as a new one: the manifest is not signed, the package is.
  struct Case {
    const char* name;
    std::string offered;  // also the manifest's version
    std::string trusted_comment;
    const char* error;
  } cases[] = {
      {"old package offered as new", "99.0.0", "timestamp:0\tfile:package\tversion:0.2.5",
       "its signature is for version 0.2.5, not the offered 99.0.0"},
      {"no version signed", "0.3.0", "timestamp:0\tfile:package\tplatform:linux-test",
       "its signature names no version"},
      {"signed twice over", "0.3.0", "version:0.3.0\tversion:0.2.5\tplatform:linux-test",
       "its signature names no version"},
      {"no platform signed", "0.3.0", "timestamp:0\tfile:package\tversion:0.3.0",
       "its signature names no platform"},
      // The maker's genuine package of another platform, offered as this one's.
      {"another platform's package", "0.3.0", "version:0.3.0\tplatform:linux-aarch64",
       "its signature is for the platform linux-aarch64, not linux-test"},
      {"two platforms signed", "0.3.0",
       "version:0.3.0\tplatform:linux-test\tplatform:linux-aarch64",
       "its signature names no platform"},
      {"signed as what runs", "0.2.11", "version:0.2.11\tplatform:linux-test",
       "is not newer than the running 0.2.11"},
      {"signed as older", "0.2.10", "version:0.2.10\tplatform:linux-test",
       "is not newer than the running 0.2.11"},
      {"a pre-release over a release", "0.3.0-rc.1", "version:0.3.0-rc.1\tplatform:linux-test",
       "is a pre-release and the running 0.2.11 is not"},
  };
  InPlaceUpdater updater(options());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the request count, so the check below counts the requests of this case alone.
    server_.clear_log();
    std::string signature =
        publish(c.offered, release("new"), keys_, Publication{c.trusted_comment, std::nullopt});
    // A check never offers what is not newer, so the front end could only pass it on.
    UpdateOffer offer{c.offered, "",          "", server_.base_url() + kPackagePath,
                      signature, std::nullopt};
    auto installed = updater.download_and_install(offer, {}, cancel_);
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << installed.error().message;
    // The signature comes with the offer, so its fields can be judged before a single byte of the
    // package is requested.
    EXPECT_EQ(server_.request_count(kPackagePath), 0u) << "refused only after the download";
    expect_untouched();
  }

  // The version field edited into a genuine signature's trusted comment.
  server_.clear_log();
  std::string signature = publish("0.2.5", release("new"), keys_);
  std::string forged = signature;
  // Both texts are 13 characters long. After the change the comment names the offered 9.0.0, so
  // comparing versions would find nothing wrong; what gives it away is the second minisign
  // signature, which covers the trusted comment.
  forged.replace(forged.find("version:0.2.5"), 13, "version:9.0.0");
  auto installed = updater.download_and_install(
      UpdateOffer{"9.0.0", "", "", server_.base_url() + kPackagePath, forged, std::nullopt}, {},
      cancel_);
  ASSERT_FALSE(installed);
  EXPECT_NE(installed.error().message.find("trusted comment's signature does not verify"),
            std::string::npos)
      << installed.error().message;
  EXPECT_EQ(server_.request_count(kPackagePath), 0u);
  expect_untouched();
}

// Two limits apply to a download, the size in the manifest and the updater's own ceiling, and the
// smaller one counts. A body that ends before the stated size is refused as well.
TEST_F(InPlaceUpdaterTest, ADownloadStopsAtTheManifestSizeOrTheCeiling) {
  testing::Misbehaviour no_length;
  no_length.omit_content_length = true;
  testing::Misbehaviour endless = no_length;
  // Adds 64 MiB, far more than the ceiling of 1 MiB that is used with it. With no length declared,
  // the excess can be noticed only while the bytes arrive.
  endless.body_delta = 64 << 20;
  testing::Misbehaviour declares_more;
  declares_more.body_delta = 4096;
  declares_more.declared_length_delta = 4096;
  testing::Misbehaviour short_body = no_length;
  // Ten bytes are missing and no length is declared, so the size in the manifest is what shows
  // that the body is incomplete.
  short_body.body_delta = -10;
  struct Case {
    const char* name;
    std::optional<std::int64_t> size_delta;  // the manifest's size less the package's length
    // 1 << 20 is 1 MiB, which leaves the manifest's size as the tighter limit. 64 bytes is less
    // than any of these packages, so there the ceiling decides.
    std::uint64_t ceiling;
    std::optional<testing::Misbehaviour> misbehaviour;
    const char* error;  // nullptr: installed
  } cases[] = {
      {"exact size", 0, 1 << 20, std::nullopt, nullptr},
      {"endless body past the size", 0, 1 << 20, endless, "larger than"},
      {"longer length declared", 0, 1 << 20, declares_more, "larger than"},
      {"no size, past the ceiling", std::nullopt, 64, no_length, "larger than 64 bytes"},
      {"no size, declared past the ceiling", std::nullopt, 64, std::nullopt,
       "larger than 64 bytes"},
      {"a size past the ceiling", 1 << 20, 64, no_length, "larger than 64 bytes"},
      {"shorter than the size", 0, 1 << 20, short_body, "ended early"},
      {"size larger than the package", 10, 1 << 20, std::nullopt, "ended early"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InPlaceUpdaterOptions o = options();
    o.max_package_bytes = c.ceiling;
    InPlaceUpdater updater(std::move(o));
    publish("0.3.0", release("new"), keys_, Publication{std::nullopt, c.size_delta});
    UpdateOffer offer = offer_from_check(updater);
    if (c.misbehaviour) server_.misbehave(kPackagePath, *c.misbehaviour);
    Progress progress;
    auto installed = updater.download_and_install(offer, progress.callbacks(), cancel_);
    // For a package of 900 bytes with its exact size stated, this is the smaller of 900 and
    // 1048576, so 900. With no size and a ceiling of 64 it is 64. Refusing afterwards is not
    // enough: bytes past this limit may not even be reported as received.
    const std::uint64_t limit = std::min(offer.size.value_or(c.ceiling), c.ceiling);
    EXPECT_LE(progress.received, limit) << "bytes past the limit were taken";
    if (!c.error) {
      ASSERT_TRUE(installed) << installed.error().message;
      EXPECT_EQ(read_file_text(root_ / "resources/marker"), "new");
      // This case did install, so the previous directory is removed and the old files are written
      // again. The later cases compare against that state.
      std::filesystem::remove_all(base_ / "Corvane.previous");
      SetUp();
      continue;
    }
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message.find(c.error), std::string::npos)
        << installed.error().message;
    expect_untouched();
  }
}

TEST_F(InPlaceUpdaterTest, AStartRemovesTheWorkDirectoryOfADownloadKilledLate) {
  std::filesystem::create_directories(base_ / ".Corvane.update-Ab12cd/tree/bin");
  write_file_text(base_ / ".Corvane.update-Ab12cd/package", "most of a package");
  std::filesystem::create_directories(base_ / ".Corvane.update-Zz9Zz9");
  // A lock made with flock belongs to the open file and not to the process. The updater opens the
  // directory separately, so it meets this lock as if another process held it, until `running` is
  // closed at the end of the test.
  UniqueFd running(::open((base_ / ".Corvane.update-Zz9Zz9").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(running);
  ASSERT_EQ(::flock(running.get(), LOCK_EX), 0);

  // Constructing the updater is enough to clean up, with no check or install needed. The unlocked
  // directory goes and the locked one stays.
  InPlaceUpdater updater(options());  // what the program's start makes; nothing installed
  EXPECT_FALSE(std::filesystem::exists(base_ / ".Corvane.update-Ab12cd"));
  EXPECT_TRUE(std::filesystem::exists(base_ / ".Corvane.update-Zz9Zz9")) << "removed in use";
  EXPECT_EQ(read_file_text(root_ / "resources/marker"), "old");
}

// Each leftover differs from a removable one in a single way: it is locked, its name has the wrong
// length or prefix, it is a link or a file, or it has another owner. Only the plain, unlocked one
// may disappear.
TEST_F(InPlaceUpdaterTest, AnInstallRemovesTheWorkDirectoriesOfKilledInstallsOnly) {
  auto make_dir = [&](const std::string& name) {
    std::filesystem::create_directories(base_ / name / "tree/bin");
    write_file_text(base_ / name / "package", "partial");
    write_file_text(base_ / name / "tree/bin/Corvane", "half");
  };
  make_dir(".Corvane.update-Ab12cd");  // left by a killed install
  make_dir(".Corvane.update-Zz9Zz9");  // held by an install that still runs
  make_dir(".Corvane.update-abc12");   // not a name the updater makes
  make_dir(".Other.update-abc123");
  make_dir("kept");
  // The name fits the updater's pattern, but it is a link. Its target holds files, so a removal
  // that followed the link would show up in the check of kept/package.
  std::filesystem::create_directory_symlink(base_ / "kept", base_ / ".Corvane.update-link00");
  write_file_text(base_ / ".Corvane.update-file00", "not a directory");
  UniqueFd running(::open((base_ / ".Corvane.update-Zz9Zz9").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(running);
  ASSERT_EQ(::flock(running.get(), LOCK_EX), 0);
  // Everything expected beside the installation at the end, including the Corvane.previous that
  // the successful install creates.
  std::vector<std::string> stay = {".Corvane.update-Zz9Zz9",
                                   ".Corvane.update-abc12",
                                   ".Other.update-abc123",
                                   "kept",
                                   ".Corvane.update-link00",
                                   ".Corvane.update-file00",
                                   "Corvane",
                                   "Corvane.previous",
                                   "lists"};
  // Giving a directory to another user needs root, so this case is left out otherwise. The name
  // fits the pattern, which leaves the owner as the one reason to spare it.
  if (::geteuid() == 0) {
    // Another user's directory of our name is not ours to remove.
    make_dir(".Corvane.update-others");
    ASSERT_EQ(::chown((base_ / ".Corvane.update-others").c_str(), 65534, 65534), 0);
    stay.push_back(".Corvane.update-others");
  }

  InPlaceUpdater updater(options());
  publish("0.3.0", release("new"), keys_);
  auto installed = updater.download_and_install(offer_from_check(updater), {}, cancel_);
  ASSERT_TRUE(installed) << installed.error().message;

  std::vector<std::string> beside;
  for (const auto& e : std::filesystem::directory_iterator(base_.path())) {
    beside.push_back(e.path().filename().string());
  }
  std::sort(beside.begin(), beside.end());
  std::sort(stay.begin(), stay.end());
  EXPECT_EQ(beside, stay);
  EXPECT_EQ(read_file_text(base_ / "kept/package"), "partial") << "removed through a link";
  // The directory still in use must keep its contents too, not just its name.
  EXPECT_EQ(read_file_text(base_ / ".Corvane.update-Zz9Zz9/package"), "partial");
}

}  // namespace
}  // namespace corvane::platform
