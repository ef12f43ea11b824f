// Update archives whose bundle carries a signed manifest, signed with a key
// pair the testbed makes once per process (never stored anywhere), so tests
// can run the real signature check against what the testbed serves.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zantaro::testbed::archives {

// "signed" (a good signed bundle), "tampered" (signed, then one file
// changed), "unsigned" (no manifest or signature), "otherkey" (signed by a
// key other than the testbed's).
std::vector<std::string> signedNames();
// Empty for a name not among signedNames().
std::string signedByName(std::string_view name);

// The public half of the testbed's signing key, as 64 hexadecimal digits.
std::string updatePublicKey();

// Signs a folder on disk with the testbed's key, so a test can lay out an
// installed copy that trusts (and is trusted by) what the testbed serves.
void signWithUpdateKey(const std::filesystem::path& folder);

}  // namespace zantaro::testbed::archives
