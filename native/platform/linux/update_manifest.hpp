// The update server's manifest and the versions it names.
//
// The manifest is a JSON object: "version" (a semantic version), "notes" and "pub_date" (text,
// optional), and "platforms", an object with one member per platform ("linux-x86_64", ...)
// holding the package's "url" (HTTPS), its "signature" (the base64 of the minisign signature
// file) and optionally its "size" in bytes. Read strictly: a member named twice or of another
// type is an error. Pure functions; safe from any thread.
//
// The manifest itself is not signed, so the version and the platform it names are only claims:
// the package's signature names both in the trusted comment, among minisign's tab-separated
// "name:value" fields, "version:0.3.0" and "platform:linux-x86_64" (signed with
// `minisign -S -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s\tplatform:%s' ...)"`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "platform/updater.hpp"

namespace corvane::platform {

// MAJOR.MINOR.PATCH with an optional "-" pre-release and "+" build part, as semantic versioning
// 2.0.0 writes them (no leading zeros in numbers, no empty identifiers).
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;
};

std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Semantic-versioning precedence: negative when `a` comes before `b`, 0 when they are equal (the
// build part never counts), positive after.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// Whether `offered` is an update of `running`: strictly newer, and a pre-release only for a
// program that is a pre-release itself. A genuine pre-release is signed like a release, so a
// manifest (which is not signed) could otherwise move a release onto a test build.
bool is_update_of(const SemanticVersion& offered, const SemanticVersion& running);

// This program's platform's member name in "platforms": "linux-" and the processor ("x86_64",
// "aarch64", ...).
std::string this_platform_key();

// Reads the manifest and takes the package of `platform_key`. The error names what is wrong.
expected<UpdateOffer, std::string> read_update_manifest(std::string_view text,
                                                        std::string_view platform_key);

// The semantic version named by the one "version:" field of a trusted comment; nothing when
// there is none, more than one, or it is not a semantic version.
std::optional<std::string> signed_package_version(std::string_view trusted_comment);

// The platform key named by the one "platform:" field of a trusted comment; nothing when there
// is none, more than one, or it is empty.
std::optional<std::string> signed_package_platform(std::string_view trusted_comment);

}  // namespace corvane::platform
