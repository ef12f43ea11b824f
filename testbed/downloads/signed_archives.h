// Update archives whose bundle carries a signed manifest, signed with a key
// pair the testbed makes once per process (never stored anywhere), so tests
// can run the real signature check against what the testbed serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::testbed::archives {

// The version code the "signed" bundle's manifest names: that of the newest
// version the service offers (content::LatestVersionCode).
inline constexpr uint64_t SignedVersionCode = 120;
// The version code the "older" bundle's manifest names: below every build
// the tests run as, and below the oldest version the service offers.
inline constexpr uint64_t OlderVersionCode = 90;

// "signed" (a good signed bundle), "tampered" (signed, then one file
// changed), "unsigned" (no manifest or signature), "otherkey" (signed by a
// key other than the testbed's), "older" (a good signed bundle of an older
// version, whatever the service offers it as), "unversioned" (signed with
// the testbed's key, in the first manifest format, which named no version).
std::vector<std::string> signedNames();
// Empty for a name not among signedNames().
std::string signedByName(std::string_view name);

// The public half of the testbed's signing key, as 64 hexadecimal digits.
std::string updatePublicKey();

// Signs a folder on disk with the testbed's key, naming `versionCode`, so a
// test can lay out an installed copy that trusts (and is trusted by) what
// the testbed serves.
void signWithUpdateKey(const std::filesystem::path& folder, uint64_t versionCode);

}  // namespace zantaro::testbed::archives
