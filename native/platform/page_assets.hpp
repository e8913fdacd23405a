// The files that the shell serves to its pages from the application's own scheme.
//
// A lookup takes the absolute path of a request ("/index.html", "/assets/app.js"; no query) and
// answers the file with its media type, or nothing. The application's front end is built into
// the executable; tests serve a directory. Lookups run on the main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

struct PageAsset {
  std::string mime_type;
  std::string body;
};

using PageAssets = std::function<std::optional<PageAsset>(std::string_view path)>;

// The media type for a file name by its extension (html, js, mjs, css, json, svg, png, ttf,
// woff2, txt); "application/octet-stream" otherwise.
std::string_view mime_type_for(std::string_view path);

// Serves the regular files under `root`. A path with an empty, "." or ".." component, a
// backslash or a NUL byte, or one that passes through a symbolic link, finds nothing.
PageAssets directory_page_assets(std::filesystem::path root);

}  // namespace corvane::platform
