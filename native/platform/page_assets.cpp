/*
 * Serves page files from a directory: the returned lookup walks the request path one component at
 * a time, refuses anything that could lead outside the root, then reads the whole file and labels
 * it by extension.
 */
#include "platform/page_assets.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

namespace corvane::platform {

std::string_view mime_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Type, 10> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ttf", "font/ttf"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  for (const Type& type : kTypes) {
    // The match is case-sensitive. The dot in each extension keeps "app.mjs" from matching ".js".
    if (path.ends_with(type.extension)) return type.mime;
  }
  return "application/octet-stream";
}

PageAssets directory_page_assets(std::filesystem::path root) {
  // The lookup owns its copy of root, so it can outlive this call.
  return [root = std::move(root)](std::string_view path) -> std::optional<PageAsset> {
    if (!path.starts_with('/')) return std::nullopt;
    std::filesystem::path file = root;
    std::string_view rest = path.substr(1);
    while (true) {
      std::size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      // An empty component also covers "/" and a trailing slash as in "/assets/". The explicit
      // length 2 keeps the NUL in the search set, which would otherwise end the literal.
      if (part.empty() || part == "." || part == ".." ||
          part.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
        return std::nullopt;
      }
      file /= std::string(part);
      std::error_code ec;
      auto status = std::filesystem::symlink_status(file, ec);
      // Checked after every component, because a link in a middle directory would redirect all
      // that follows.
      if (ec || std::filesystem::is_symlink(status)) return std::nullopt;
      if (slash == std::string_view::npos) {
        if (!std::filesystem::is_regular_file(status)) return std::nullopt;
        break;
      }
      rest.remove_prefix(slash + 1);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    PageAsset asset;
    asset.mime_type = std::string(mime_type_for(path));
    asset.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return asset;
  };
}

}  // namespace corvane::platform
