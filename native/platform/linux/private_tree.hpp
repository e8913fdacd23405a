// Keeping a directory tree private to this user whichever process writes in it.
//
// A process makes its files with the modes of its own umask, so a helper process that another
// one starts later (WebKit restarts its network process under the program's usual umask) writes
// folders 0755 and files 0644. A default ACL on every folder of the tree decides instead: the
// kernel gives a new entry the mode it asks for limited to the owner (0700, 0600), whatever the
// umask, and a new folder inherits the ACL. Safe from any thread.
#pragma once

#include <filesystem>

namespace corvane::platform {

// Makes `dir` (mode 0700) when missing, takes the group's and others' bits off every entry under
// it (symbolic links are left alone, never followed) and puts the owner-only default ACL on every
// folder. False when `dir` cannot be made or the file system keeps no ACLs; the modes of what is
// there are tightened either way.
bool keep_tree_private(const std::filesystem::path& dir);

// Creates `dir` and its missing parents with mode 0700, as the XDG base directories are made when
// missing; an existing directory is fine and left as it is. False when `dir` is no directory
// afterwards.
bool make_private_directories(const std::filesystem::path& dir);

}  // namespace corvane::platform
