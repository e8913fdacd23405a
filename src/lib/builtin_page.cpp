/*
 * Answers a page request from a single HTML text compiled into the program.
 */
#include "lib/builtin_page.hpp"

#include <string>

namespace corvane::lib {
namespace {

constexpr std::string_view kIndex = R"HTML(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <title>Corvane</title>
  <style>
    body { font: 15px/1.5 sans-serif; margin: 3em auto; max-width: 36em; padding: 0 1em; }
    h1 { font-size: 1.6em; }
  </style>
</head>
<body>
  <h1>Corvane</h1>
  <p>Corvane is running.</p>
  <p>Its front end is not part of this build yet, so this window has nothing more to show.
    Quit from the tray menu or with the application menu's Quit item.</p>
</body>
</html>
)HTML";

}  // namespace

platform::PageAssets builtin_page_assets() {
  return [](std::string_view path) -> std::optional<platform::PageAsset> {
    // The match is exact: "/" or "index.html" without its slash gets nullopt, like an unknown
    // path.
    if (path != "/index.html") return std::nullopt;
    // Each request gets its own copy of the text, so the caller's asset never depends on this
    // function.
    return platform::PageAsset{std::string(platform::mime_type_for(path)), std::string(kIndex)};
  };
}

}  // namespace corvane::lib
