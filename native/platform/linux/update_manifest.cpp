/*
 * Reads an update manifest into an offer for one platform and decides by semantic version order
 * whether an offered version is an update. Version text is parsed strictly first, and the
 * comparisons rely on that: they take identifiers to be already free of malformed numbers. The
 * manifest reader stops at the first bad field with a message and hands the decoded signature on
 * without verifying it. Separate readers take the version and platform out of a signature's
 * trusted comment.
 */
#include "platform/linux/update_manifest.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/json_reader.hpp"

namespace corvane::platform {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> read_number(std::string_view s) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the loop cannot
  // overflow; every twenty-digit number is refused, even one that would fit. "0" passes, "01" does
  // not.
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0') || s.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  // Empty parts are kept: "1..2" gives "1", "" and "2". The version parser counts on this, since
  // its checks then refuse the empty part instead of overlooking it.
  for (;;) {
    std::size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

int compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the larger, so "9" comes before "10", which a
    // plain text comparison would reverse. Numbers of equal length compare correctly as text, with
    // no conversion.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // A numeric identifier sorts before one with letters: "1" comes before "alpha".
  if (a_number != b_number) return a_number ? -1 : 1;
  return a.compare(b);
}

// The value of the one field of a trusted comment that starts with `name`; nothing when there is
// none or more than one.
std::optional<std::string> signed_field(std::string_view trusted_comment, std::string_view name) {
  std::optional<std::string> value;
  for (auto field : split(trusted_comment, '\t')) {
    if (!field.starts_with(name)) continue;
    // A repeated field is refused rather than settled by taking the first or the last, so the
    // answer cannot depend on field order.
    if (value) return std::nullopt;
    value = std::string(field.substr(name.size()));
  }
  return value;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string_view core = text;
  // Build metadata is cut off before the hyphen is looked for, because it may contain hyphens
  // itself: "1.2.3+a-b" has no pre-release. It is checked for form but not kept, so versions that
  // differ only there compare equal.
  if (std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    for (auto part : split(core.substr(plus + 1), '.')) {
      if (!identifier_chars(part)) return std::nullopt;
    }
    core = core.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first hyphen separates: "1.0.0-rc-1" has the single pre-release identifier "rc-1".
  if (std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    for (auto part : split(core.substr(dash + 1), '.')) {
      if (!identifier_chars(part) || (all_digits(part) && !read_number(part))) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    core = core.substr(0, dash);
  }
  auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;
  auto major = read_number(numbers[0]);
  auto minor = read_number(numbers[1]);
  auto patch = read_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
    if (x != y) return x < y ? -1 : 1;
  }
  // A pre-release comes before its release.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() == b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    // The text comparison may return any positive or negative number; it is reduced to 1 or -1
    // here.
    if (int order = compare_identifiers(a.prerelease[i], b.prerelease[i]))
      return order < 0 ? -1 : 1;
  }
  // With all shared identifiers equal, the longer list is the later version: "1.0.0-rc" comes
  // before "1.0.0-rc.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

bool is_update_of(const SemanticVersion& offered, const SemanticVersion& running) {
  // A released version is never moved to a pre-release, however high: 2.0.0-beta is no update of
  // 1.0.0. A running pre-release may go to a later pre-release or to a release.
  if (!offered.prerelease.empty() && running.prerelease.empty()) return false;
  return compare_versions(offered, running) > 0;
}

std::string this_platform_key() {
  struct utsname name {};
  if (::uname(&name) != 0) return "linux-unknown";
  return std::string("linux-") + name.machine;
}

expected<UpdateOffer, std::string> read_update_manifest(std::string_view text,
                                                        std::string_view platform_key) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return unexpected("the update manifest is not JSON: " + parsed.error());
  const json::Value& manifest = *parsed;
  if (!manifest.is_object()) return unexpected(std::string("the update manifest is not an object"));
  UpdateOffer offer;
  auto version = json::get_string(manifest, "version");
  if (!version || !parse_semantic_version(*version)) {
    return unexpected(std::string("the update manifest has no semantic \"version\""));
  }
  offer.version = *version;
  for (auto [key, field] : {std::pair{"notes", &offer.notes}, {"pub_date", &offer.pub_date}}) {
    // Absent and null are treated alike and leave the field as it was; a value of another type
    // fails the whole manifest.
    if (!manifest.contains(key) || manifest[key].is_null()) continue;
    auto value = json::get_string(manifest, key);
    if (!value) return unexpected("the update manifest's \"" + std::string(key) + "\" is not text");
    *field = *value;
  }
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return unexpected(std::string("the update manifest has no \"platforms\""));
  }
  auto platform = platforms->find(std::string(platform_key));
  if (platform == platforms->end() || !platform->is_object()) {
    return unexpected("the update manifest has no package for " + std::string(platform_key));
  }
  auto url = json::get_string(*platform, "url");
  auto signature = json::get_string(*platform, "signature");
  if (!url || !url->starts_with("https://")) {
    return unexpected(std::string("the package's \"url\" is not an HTTPS address"));
  }
  if (!signature) return unexpected(std::string("the package has no \"signature\""));
  // Base64 text is never shorter than what it decodes to, so a buffer of the text's length is
  // enough; it is then cut to the decoded size.
  std::string decoded(signature->size(), '\0');
  auto size = base64::decode(*signature, decoded.data());
  if (!size) return unexpected(std::string("the package's \"signature\" is not base64"));
  decoded.resize(*size);
  // The size is optional, but once the key is present, zero or an unreadable value refuses the
  // package instead of counting as absent.
  if (platform->contains("size")) {
    offer.size = json::get_uint64(*platform, "size");
    if (!offer.size || *offer.size == 0) {
      return unexpected(std::string("the package's \"size\" is not a positive whole number"));
    }
  }
  offer.package_url = *url;
  offer.signature = std::move(decoded);
  return offer;
}

std::optional<std::string> signed_package_version(std::string_view trusted_comment) {
  // From the tab-separated fields "version:1.2.3" and "platform:linux-x86_64" this takes "1.2.3";
  // a missing, repeated or malformed version gives nothing.
  auto version = signed_field(trusted_comment, "version:");
  if (!version || !parse_semantic_version(*version)) return std::nullopt;
  return version;
}

std::optional<std::string> signed_package_platform(std::string_view trusted_comment) {
  auto platform = signed_field(trusted_comment, "platform:");
  if (!platform || platform->empty()) return std::nullopt;
  return platform;
}

}  // namespace corvane::platform
