// The application's own URI scheme ("<scheme>://localhost/..."), from which every page and its
// files are served, and the test that keeps pages on it. A development build may load the pages
// from the front end's development server instead.
//
// Responses carry the content security policy as a header, so it holds for the page before any
// of its own markup is read. A request for another host or a file that the lookup does not know
// fails as not found. Main thread only (WebKit calls the handler there).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/page_assets.hpp"

namespace corvane::platform {

struct AppScheme {
  std::string scheme;  // "corvane"
  std::string content_security_policy;
  PageAssets assets;
  // A development build's front-end development server ("http://127.0.0.1:1420/"), which
  // serves the pages instead of the scheme; empty in every other build.
  std::string dev_server;
};

// The URI of a page: "<scheme>://localhost/" followed by `page` ("index.html?surface=hub"), or
// with a development server, its address followed by the page's query ("?surface=hub").
std::string app_page_uri(const AppScheme& app, std::string_view page);

// True when `uri` is on the application's scheme and host, or on the development server's
// origin (scheme, host and port) when there is one.
bool is_app_uri(const AppScheme& app, const char* uri);

// Registers the scheme with `context` (as a secure scheme); `app` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AppScheme* app);

}  // namespace corvane::platform
