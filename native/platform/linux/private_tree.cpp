#include "platform/linux/private_tree.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace corvane::platform {
namespace {

// The kernel's form of a POSIX ACL in the "system.posix_acl_default" attribute: a version, then
// (tag, permissions, id) entries, little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::uint16_t kUserObj = 0x01;
constexpr std::uint16_t kGroupObj = 0x04;
constexpr std::uint16_t kOther = 0x20;
constexpr std::uint32_t kUndefinedId = 0xffffffff;

void put16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The owner may do everything; the group and others nothing.
bool set_owner_only_default_acl(const std::filesystem::path& dir) {
  unsigned char acl[4 + 3 * 8];
  put32(acl, kAclVersion);
  const std::uint16_t entries[3][2] = {{kUserObj, 07}, {kGroupObj, 0}, {kOther, 0}};
  for (int i = 0; i < 3; ++i) {
    unsigned char* entry = acl + 4 + 8 * i;
    put16(entry, entries[i][0]);
    put16(entry + 2, entries[i][1]);
    put32(entry + 4, kUndefinedId);
  }
  return ::setxattr(dir.c_str(), "system.posix_acl_default", acl, sizeof acl, 0) == 0;
}

// Takes the group's and others' bits off `path` unless it is a symbolic link; answers whether it
// is a folder.
bool tighten(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  if (st.st_mode & 077) ::chmod(path.c_str(), st.st_mode & 07700);
  return S_ISDIR(st.st_mode);
}

}  // namespace

bool keep_tree_private(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (!tighten(dir)) return false;
  bool acls = set_owner_only_default_acl(dir);
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (tighten(it->path())) acls = set_owner_only_default_acl(it->path()) && acls;
  }
  return acls;
}

bool make_private_directories(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return false;
  }
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace corvane::platform
