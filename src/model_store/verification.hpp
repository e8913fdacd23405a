// Verification and cleanup of model directories against a manifest.
//
// A model directory holds exactly the manifest's files, each a regular file with one link, the
// manifest's size and SHA-256. `file_identities` is the cheap check (a listing and status calls);
// `verify_model_dir` is the full one (every digest, and nothing changed while hashing). Safe to
// call from any thread; callers serialise work on one directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "model_store/file_system.hpp"
#include "model_store/manifest.hpp"

namespace corvane::model_store {

// Called after each chunk a digest pass has read, with the bytes read so far.
using HashObserver = std::function<void(std::uint64_t bytes_read)>;

// True for exactly 64 hexadecimal digits (either case).
bool is_digest_name(std::string_view name);
// True for ".staging-" or ".replaced-" followed by a digest name.
bool is_leftover_name(std::string_view name);

// The identity of the directory itself, then of each manifest file in manifest order. Fails with
// model_integrity when the entries are not exactly the manifest's names (an extra hidden file
// too), a file is not a regular file with one link, or a size differs.
Result<std::vector<FileIdentity>> file_identities(int dir, const ModelManifest& manifest);

// Streams the file through SHA-256 in 65,536-byte chunks and compares the digest (case-blind)
// with the manifest's; its identity must not change while it is read.
Result<void> verify_file_sha256(int dir, const ModelFile& file, const HashObserver& observer = {});

// The full check: identities, every digest in manifest order, identities again (equal). Answers
// the identities on success.
Result<std::vector<FileIdentity>> verify_model_dir(int dir, const ModelManifest& manifest,
                                                   const HashObserver& observer = {});

// Keeps staged manifest files that can still be completed; removes everything else: entries that
// are no manifest file, larger than their manifest size, or not a regular file with one link.
Result<void> clean_staging(int staging_dir, const ModelManifest& manifest);

// Removes the leftover staging and replaced directories of any manifest, except `keep`.
Result<void> remove_leftover_dirs(int models_root, std::optional<std::string_view> keep);

}  // namespace corvane::model_store
