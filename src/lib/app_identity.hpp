// The application's identity and the protection of its pages, fixed when it is built.
#pragma once

#include <string_view>

namespace corvane::lib {

inline constexpr std::string_view kProductName = "Corvane";
// Names the private data directory and the runtime directory of the single-instance socket.
inline constexpr std::string_view kBundleIdentifier = "sh.zarqo.velloth";
// The scheme from which the pages are served ("corvane://localhost/index.html").
inline constexpr std::string_view kPageScheme = "corvane";
// Every page may load only its own scripts, styles and images and open no connection at all;
// everything outside the page goes through the shell's calls into the core.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'none'; img-src 'self' asset: data:; style-src 'self' "
    "'unsafe-inline'; script-src 'self'";

}  // namespace corvane::lib
