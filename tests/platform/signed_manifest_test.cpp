/*
 * Tests how an install folder is signed and checked: a manifest lists each file's path, size,
 * SHA-256 digest and mode, an Ed25519 signature covers the manifest's bytes, and verification
 * compares the signed list against the folder on disk. A fixture builds a sample install and signs
 * it before every test, and `signRawManifest` signs any bytes at all, so rules that apply only
 * after the signature passes can still be reached. Parameterised cases change a signed folder and
 * expect `verifyFolder` to refuse with a given reason. Further tests cover parse bounds checked
 * before any file is opened, path order, what signing refuses, signing again, and reading the
 * signed version without reading the files.
 */
#include "signed_manifest.h"

#include "ed25519_key.h"
#include "support/signed_folder.h"
#include "support/temp_dir.h"

#include <functional>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zantaro::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Each test gets a fresh folder named "install" under its own temporary directory, so a test can
// make sibling folders beside it.
class SignedManifestTest : public ::testing::Test {
protected:
    // A fatal assertion in SetUp skips the test body, so no test runs against an unsigned folder.
    void SetUp() override {
        folder_ = temp_.path() / "install";
        test::makeSampleInstall(folder_);
        ASSERT_TRUE(test::signFolder(folder_));
    }
    // The hex public key of the throwaway pair, whose private half `signRawManifest` signs with.
    std::string publicKey() const { return test::throwawayKeyPair().publicKeyHex; }

    // Writes `manifestBytes` as the manifest and signs it with the test key,
    // as a publisher with a faulty (or hostile) signing tool would.
    void signRawManifest(const std::string& manifestBytes) {
        // `signEd25519` returns no value on failure and reports why through `error`.
        std::string error;
        const auto signature = signEd25519(test::throwawayKeyPair().privateKeyPem, manifestBytes, error);
        ASSERT_TRUE(signature) << error;
        // Only the manifest and its signature are replaced; the listed files stay as SetUp made
        // them, so a manifest that does not describe them fails the later file checks.
        TempDir::write((folder_ / ManifestFileName).string(), manifestBytes);
        TempDir::write((folder_ / SignatureFileName).string(), *signature);
    }

    // Declared before `folder_`, which is a path inside it.
    TempDir temp_;
    fs::path folder_;
};

// Entries come back in path order, as `UnsortedOrRepeatedPathsAreRefused` requires; "notes\n" is 6
// bytes, which gives the size checked at index 2.
TEST_F(SignedManifestTest, ASignedFolderVerifiesAndListsEveryFileWithItsMode) {
    const auto result = verifyFolder(folder_, publicKey());
    EXPECT_TRUE(result) << result.error();

    std::string error;
    const auto manifest = verifiedManifest(folder_, publicKey(), error);
    ASSERT_TRUE(manifest) << error;
    ASSERT_EQ(manifest->files.size(), 3u);
    EXPECT_EQ(manifest->files[0].path, "bin/zantaro");
    EXPECT_EQ(manifest->files[0].mode, 0755u);
    EXPECT_EQ(manifest->files[2].path, "share/zantaro/notes.txt");
    EXPECT_EQ(manifest->files[2].mode, 0644u);
    EXPECT_EQ(manifest->files[2].sha256, sha256Hex("notes\n"));
    EXPECT_EQ(manifest->files[2].size, 6u);
    EXPECT_EQ(manifest->files[1].size, 5000u);
    EXPECT_EQ(manifest->versionCode, test::SampleVersionCode);
}

TEST_F(SignedManifestTest, ThePublicKeyIsAlsoAcceptedAsPem) {
    // The PEM form of a raw key: the fixed SubjectPublicKeyInfo prefix of Ed25519.
    const std::string raw = *parsePublicKey(publicKey());
    // The 12-byte prefix joined to the raw key forms the DER that the PEM block wraps.
    const std::string der = std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) + raw;
    // For a 32-byte key the DER is 44 bytes, which encodes to 60 characters plus the terminating
    // NUL, inside the 64 reserved; the resize then trims the string to the length
    // `EVP_EncodeBlock` returns.
    std::string base64(64, '\0');
    base64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                                      reinterpret_cast<const unsigned char*>(der.data()),
                                                      static_cast<int>(der.size()))));
    const std::string pem = "-----BEGIN PUBLIC KEY-----\n" + base64 + "\n-----END PUBLIC KEY-----\n";
    EXPECT_TRUE(verifyFolder(folder_, pem));
}

// One change made to a signed folder: `name` becomes the test's name suffix, `change` edits the
// folder, and `reason` must appear somewhere in the refusal.
struct Tampering {
    const char* name;
    std::function<void(const fs::path&)> change;
    const char* reason;
};

// Inheriting the fixture means every parameter starts from a freshly signed folder.
class TamperedFolderTest : public SignedManifestTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperedFolderTest, IsRefusedWithItsReason) {
    GetParam().change(folder_);
    const auto result = verifyFolder(folder_, publicKey());
    EXPECT_FALSE(result);
    // A substring match, because some reasons carry more detail, and "unsafe mode" matches both
    // the world-writable and the set-uid cases.
    EXPECT_NE(result.error().find(GetParam().reason), std::string::npos) << result.error();
}

// The last argument names each instance after its `name`, which therefore has to be a valid test
// name.
INSTANTIATE_TEST_SUITE_P(
    Changes, TamperedFolderTest,
    ::testing::Values(
        Tampering{"MissingFile", [](const fs::path& f) { fs::remove(f / "share/zantaro/notes.txt"); },
                  "missing file: share/zantaro/notes.txt"},
        Tampering{"ExtraFile", [](const fs::path& f) { test::writeFileWithMode(f / "bin/extra", "x", 0755); },
                  "extra file: bin/extra"},
        Tampering{"ExtraEmptyFolder", [](const fs::path& f) { fs::create_directory(f / "plugins"); },
                  "extra folder: plugins"},
        Tampering{"ChangedBytes", [](const fs::path& f) { TempDir::write((f / "bin/zantaro").string(), "evil"); },
                  "digest mismatch: bin/zantaro"},
        Tampering{"GrownFile",
                  [](const fs::path& f) { TempDir::write((f / "share/zantaro/notes.txt").string(), "notes\nmore"); },
                  "digest mismatch: share/zantaro/notes.txt (larger than its listed 6 bytes)"},
        Tampering{"ShrunkFile",
                  [](const fs::path& f) { TempDir::write((f / "share/zantaro/notes.txt").string(), "note"); },
                  "digest mismatch: share/zantaro/notes.txt (shorter than its listed 6 bytes)"},
        Tampering{"FifoInPlaceOfAFile",
                  [](const fs::path& f) {
                      // mkfifo fails on a path that exists, so the listed file is removed first.
                      fs::remove(f / "share/zantaro/notes.txt");
                      ::mkfifo((f / "share/zantaro/notes.txt").c_str(), 0644);
                  },
                  "special file refused: share/zantaro/notes.txt"},
        Tampering{"ChangedMode", [](const fs::path& f) { ::chmod((f / "bin/zantaro").c_str(), 0700); },
                  "mode mismatch: bin/zantaro"},
        Tampering{"WorldWritable", [](const fs::path& f) { ::chmod((f / "bin/zantaro").c_str(), 0777); },
                  "unsafe mode"},
        Tampering{"SetUid", [](const fs::path& f) { ::chmod((f / "bin/zantaro").c_str(), 04755); },
                  "unsafe mode"},
        Tampering{"LinkInPlaceOfAFile",
                  [](const fs::path& f) {
                      // The link's target is a real program, yet the refusal is about the link
                      // itself, so verification does not follow it.
                      fs::remove(f / "bin/zantaro");
                      fs::create_symlink("/bin/sh", f / "bin/zantaro");
                  },
                  "link refused: bin/zantaro"},
        Tampering{"LinkedFolder",
                  [](const fs::path& f) { fs::create_directory_symlink("/etc", f / "share/etc"); },
                  "link refused: share/etc"},
        Tampering{"LinkedManifest",
                  [](const fs::path& f) {
                      // The manifest's bytes are unchanged and still reachable through the link,
                      // yet a link at the manifest's name counts as no manifest.
                      fs::rename(f / ManifestFileName, f / "share/m.json");
                      fs::create_symlink("share/m.json", f / ManifestFileName);
                  },
                  "no manifest"},
        Tampering{"MissingSignature", [](const fs::path& f) { fs::remove(f / SignatureFileName); },
                  "no manifest signature"},
        Tampering{"FlippedSignatureBit",
                  [](const fs::path& f) {
                      // Flipping one bit keeps the signature's length, so only the signature check
                      // can catch it.
                      std::string signature = TempDir::read((f / SignatureFileName).string());
                      signature[10] ^= 1;
                      TempDir::write((f / SignatureFileName).string(), signature);
                  },
                  "bad manifest signature"},
        Tampering{"EditedManifest",
                  [](const fs::path& f) {
                      std::string manifest = TempDir::read((f / ManifestFileName).string());
                      // Changing the first listed mode from 0755 to 0700 is caught as a bad
                      // signature, before any mode comparison, because the signed bytes changed.
                      manifest.replace(manifest.find("0755"), 4, "0700");
                      TempDir::write((f / ManifestFileName).string(), manifest);
                  },
                  "bad manifest signature"}),
    [](const auto& info) { return info.param.name; });

// A valid key of another pair gives a signature refusal, while an empty or unparsable key is
// refused before any signature check.
TEST_F(SignedManifestTest, AnotherKeyOrNoKeyIsRefused) {
    EXPECT_EQ(verifyFolder(folder_, generateEd25519KeyPair()->publicKeyHex).error(), "bad manifest signature");
    EXPECT_EQ(verifyFolder(folder_, "").error(), "the public key is not an Ed25519 key");
    EXPECT_EQ(verifyFolder(folder_, "not a key").error(), "the public key is not an Ed25519 key");
}

TEST_F(SignedManifestTest, SignedManifestsThatBreakTheRulesAreRefused) {
    const std::string digest = sha256Hex("notes\n");
    // `size` goes into the JSON as a raw token, so cases can pass negative, fractional or quoted
    // sizes; `mode` is always a quoted string.
    const auto entry = [&](const std::string& path, const std::string& mode = "0644", const std::string& size = "6") {
        return R"({"path":")" + path + R"(","size":)" + size + R"(,"sha256":")" + digest + R"(","mode":")" + mode +
               R"("})";
    };
    // Format 2 with `version_code` spliced in unquoted, so cases can also pass quoted, negative or
    // fractional versions.
    const auto manifestOf = [&](const std::string& files, const std::string& version = "100") {
        return R"({"format":"zantaro-manifest-2","version_code":)" + version + R"(,"files":[)" + files + "]}";
    };
    const auto naming = [&](const std::string& path, const std::string& mode = "0644") {
        return manifestOf(entry(path, mode));
    };
    // Each pair holds a manifest's bytes and a substring its refusal must contain; the three-digit
    // "755" shows that a mode with only three digits is malformed rather than unsafe.
    const std::pair<std::string, std::string> cases[] = {
        {naming("/etc/passwd"), "refused path in manifest"},
        {naming("../outside"), "refused path in manifest"},
        {naming("share/../../outside"), "refused path in manifest"},
        {naming("share/./notes.txt"), "refused path in manifest"},
        {naming(""), "refused path in manifest"},
        {naming("zantaro-manifest.sig"), "refused path in manifest"},
        {naming("share/zantaro/notes.txt", "4755"), "unsafe mode in manifest"},
        {naming("share/zantaro/notes.txt", "755"), "malformed manifest"},
        {manifestOf(entry("share/zantaro/notes.txt", "0644", "-6")), "malformed manifest"},
        {manifestOf(entry("share/zantaro/notes.txt", "0644", "6.0")), "malformed manifest"},
        {manifestOf(entry("share/zantaro/notes.txt", "0644", "\"6\"")), "malformed manifest"},
        {manifestOf(R"({"path":"share/zantaro/notes.txt","sha256":")" + digest + R"(","mode":"0644"})"),
         "malformed manifest"},
        // Sizes that add up past any bound, or wrap a 64-bit sum, before a file is opened.
        {manifestOf(entry("a", "0644", "268435457")), "more than the 268435456 bytes allowed"},
        {manifestOf(entry("a", "0644", "18446744073709551615") + "," + entry("b", "0644", "2")),
         "more than the 268435456 bytes allowed"},
        {manifestOf(entry("a", "0644", "200000000") + "," + entry("b", "0644", "200000000")),
         "more than the 268435456 bytes allowed"},
        {manifestOf("", "100"), "empty manifest"},
        // An update must say which version it is, as a whole number of at least 1.
        {manifestOf(entry("share/zantaro/notes.txt"), "0"), "the manifest names no version (version code 0)"},
        {manifestOf(entry("share/zantaro/notes.txt"), "\"100\""), "malformed manifest"},
        {manifestOf(entry("share/zantaro/notes.txt"), "-100"), "malformed manifest"},
        {manifestOf(entry("share/zantaro/notes.txt"), "100.5"), "malformed manifest"},
        {R"({"format":"zantaro-manifest-2","files":[)" + entry("share/zantaro/notes.txt") + "]}",
         "malformed manifest"},
        {R"({"format":"zantaro-manifest-1","files":[{"path":"share/zantaro/notes.txt","sha256":")" + digest +
             R"(","mode":"0644"}]})",
         "the manifest names no version (format zantaro-manifest-1)"},
        {R"({"format":"zantaro-manifest-2","version_code":100})", "malformed manifest"},
        {R"({"format":"zantaro-manifest-3","version_code":100,"files":[]})", "malformed manifest"},
        {"", "malformed manifest"},
    };
    // Every manifest is signed validly, so each refusal comes from the manifest's content and not
    // from its signature.
    for (const auto& [manifest, reason] : cases) {
        signRawManifest(manifest);
        const auto result = verifyFolder(folder_, publicKey());
        EXPECT_FALSE(result) << manifest;
        EXPECT_NE(result.error().find(reason), std::string::npos) << manifest << " -> " << result.error();
    }
}

// The bounds are {file count, total bytes}: three files of 10 bytes each add up to 30, so {3, 30}
// passes, {2, 30} fails on the count, and {3, 29} fails on the total.
TEST_F(SignedManifestTest, TheBoundsComeBeforeAnyListedFileIsRead) {
    Manifest manifest;
    manifest.versionCode = 7;
    for (const char* path : {"a", "b", "c"}) manifest.files.push_back({path, std::string(64, 'a'), 0644, 10});
    const std::string bytes = encodeManifest(manifest);
    std::string error;
    EXPECT_TRUE(parseManifest(bytes, error, {3, 30})) << error;
    EXPECT_FALSE(parseManifest(bytes, error, {2, 30}));
    EXPECT_EQ(error, "the manifest lists 3 files, more than the 2 allowed");
    EXPECT_FALSE(parseManifest(bytes, error, {3, 29}));
    EXPECT_EQ(error, "the manifest lists more than the 29 bytes allowed");

    // The signature and the bounds alone: none of the listed files exists.
    signRawManifest(bytes);
    // Only the signature and the bounds are checked here, and the exact signed bytes are returned
    // along with the parsed manifest.
    const auto read = readSignedManifest(folder_, publicKey(), error, {3, 30});
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->manifest.files, manifest.files);
    EXPECT_EQ(read->bytes, bytes);
    EXPECT_FALSE(readSignedManifest(folder_, publicKey(), error, {2, 30}));
    // Checking the listed files stops at the first one that cannot be opened, which is "a", the
    // first in path order.
    EXPECT_EQ(checkListedFiles(folder_, manifest).error(), "cannot open a: No such file or directory");
}

// Paths must rise strictly: "b" before "a" is refused, a repeated "a" is refused, and "a" then "b"
// passes.
TEST_F(SignedManifestTest, UnsortedOrRepeatedPathsAreRefused) {
    Manifest manifest;
    manifest.versionCode = 1;
    manifest.files = {{"b", std::string(64, 'a'), 0644, 1}, {"a", std::string(64, 'a'), 0644, 1}};
    std::string error;
    EXPECT_FALSE(parseManifest(encodeManifest(manifest), error));
    manifest.files = {{"a", std::string(64, 'a'), 0644, 1}, {"a", std::string(64, 'a'), 0644, 1}};
    EXPECT_FALSE(parseManifest(encodeManifest(manifest), error));
    manifest.files = {{"a", std::string(64, 'a'), 0644, 1}, {"b", std::string(64, 'a'), 0644, 1}};
    EXPECT_TRUE(parseManifest(encodeManifest(manifest), error)) << error;
}

// Signing applies the verifier's rules in advance: a set-uid file, a key that is not Ed25519 PEM,
// and version code 0 are all refused.
TEST_F(SignedManifestTest, SigningRefusesFoldersThatCouldNotBeVerified) {
    const std::string key = test::throwawayKeyPair().privateKeyPem;
    test::writeFileWithMode(folder_ / "bin/helper", "x", 04755);
    EXPECT_NE(writeSignedManifest(folder_, 100, key).error().find("unsafe mode"), std::string::npos);
    // The helper is removed so the next two refusals come from the key and the version alone.
    fs::remove(folder_ / "bin/helper");
    EXPECT_EQ(writeSignedManifest(folder_, 100, "not a key").error(), "not an Ed25519 private key in PEM form");
    EXPECT_EQ(writeSignedManifest(folder_, 0, key).error(), "a manifest names a version code of at least 1");

    // An empty folder can be neither signed nor verified.
    const fs::path empty = temp_.path() / "empty";
    fs::create_directory(empty);
    EXPECT_FALSE(writeSignedManifest(empty, 100, key));
    EXPECT_FALSE(verifyFolder(empty, publicKey()));
}

// A file added after signing breaks verification until the folder is signed again with a manifest
// that lists it.
TEST_F(SignedManifestTest, SigningAgainReplacesTheOldManifest) {
    test::writeFileWithMode(folder_ / "share/zantaro/more.txt", "more", 0644);
    EXPECT_FALSE(verifyFolder(folder_, publicKey()));
    ASSERT_TRUE(test::signFolder(folder_));
    EXPECT_TRUE(verifyFolder(folder_, publicKey()));
}

TEST_F(SignedManifestTest, TheSignedVersionOfAnInstalledFolderIsReadFromItsSignatureAlone) {
    std::string error;
    ASSERT_TRUE(test::signFolder(folder_, 10203));
    // The version comes from the signed manifest passed to `signFolder`.
    EXPECT_EQ(signedVersionOf(folder_, publicKey(), error), 10203u);
    // The files are not read for it: the installed folder is root's own.
    TempDir::write((folder_ / "share/zantaro/notes.txt").string(), "changed");
    // Changing a listed file leaves the answer unchanged, because only the manifest and its
    // signature are read.
    EXPECT_EQ(signedVersionOf(folder_, publicKey(), error), 10203u);

    // Signed before manifests named a version: older than any versioned update.
    signRawManifest(R"({"format":"zantaro-manifest-1","files":[{"path":"share/zantaro/notes.txt","sha256":")" +
                    sha256Hex("notes\n") + R"(","mode":"0644"}]})");
    // A correctly signed format-1 manifest reads as version 0, yet the folder itself no longer
    // verifies.
    EXPECT_EQ(signedVersionOf(folder_, publicKey(), error), 0u);
    EXPECT_FALSE(verifyFolder(folder_, publicKey()));

    // Not signed by the key, or not signed at all: no version to go by.
    EXPECT_EQ(signedVersionOf(folder_, generateEd25519KeyPair()->publicKeyHex, error), std::nullopt);
    // With the wrong key there is no version, and `error` carries the signature refusal.
    EXPECT_EQ(error, "bad manifest signature");
    fs::remove(folder_ / SignatureFileName);
    EXPECT_EQ(signedVersionOf(folder_, publicKey(), error), std::nullopt);
    // Without a signature file there is no version either, and the message names the folder.
    EXPECT_EQ(error, "no manifest signature in " + folder_.string());
}

}  // namespace
}  // namespace zantaro::platform
