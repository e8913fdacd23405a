/*
 * Serves the application's pages to WebKit under its own scheme and decides which URIs belong to
 * the application. A request's URI is reduced to a path, the path is looked up among the assets,
 * and the result goes back as a response with the policy header or as a not-found error. The same
 * URI test backs the public origin check, so what is served and what is accepted agree on scheme
 * and host.
 */
#include "platform/linux/app_scheme.hpp"

#include <optional>

namespace corvane::platform {
namespace {

constexpr const char* kHost = "localhost";

// The path of an application URI, or nothing for another scheme or host.
std::optional<std::string> app_path(const AppScheme& app, const char* uri) {
  if (!uri) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return std::nullopt;
  std::optional<std::string> path;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme && host && g_ascii_strcasecmp(scheme, app.scheme.c_str()) == 0 &&
      g_ascii_strcasecmp(host, kHost) == 0 && g_uri_get_port(parsed) == -1) {
    const char* raw = g_uri_get_path(parsed);
    // A URI without a path asks for the root; the query is not part of the path.
    path = (raw && raw[0]) ? std::string(raw) : std::string("/");
  }
  g_uri_unref(parsed);
  return path;
}

void fail_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  // WebKit does not take the error over, so it is freed here.
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app = static_cast<const AppScheme*>(data);
  std::optional<std::string> path = app_path(*app, webkit_uri_scheme_request_get_uri(request));
  std::optional<PageAsset> asset;
  // When no lookup is set, the request ends as not found.
  if (path && app->assets) asset = app->assets(*path);
  if (!asset) {
    fail_not_found(request);
    return;
  }
  // g_bytes_new copies the body: WebKit may still read the stream after `asset` is gone at the end
  // of this function.
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy",
                              app->content_security_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

std::string app_page_uri(const AppScheme& app, std::string_view page) {
  if (app.dev_server.empty()) return app.scheme + "://" + kHost + "/" + std::string(page);
  // The development server serves the page at its root.
  constexpr std::string_view kPage = "index.html";
  if (page.starts_with(kPage)) page.remove_prefix(kPage.size());
  return app.dev_server + std::string(page);
}

bool is_app_uri(const AppScheme& app, const char* uri) {
  if (app_path(app, uri)) return true;
  if (app.dev_server.empty() || !uri) return false;
  GUri* server = g_uri_parse(app.dev_server.c_str(), G_URI_FLAGS_NONE, nullptr);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  bool same_origin = false;
  // If either URI does not parse, the answer stays false. Ports are compared as written: a URI
  // without one has -1, which differs from an explicit 80.
  if (server && parsed) {
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    same_origin = scheme && host && g_ascii_strcasecmp(scheme, g_uri_get_scheme(server)) == 0 &&
                  g_ascii_strcasecmp(host, g_uri_get_host(server)) == 0 &&
                  g_uri_get_port(parsed) == g_uri_get_port(server);
  }
  if (parsed) g_uri_unref(parsed);
  if (server) g_uri_unref(server);
  return same_origin;
}

void register_app_scheme(WebKitWebContext* context, const AppScheme* app) {
  // WebKit keeps the bare pointer and hands it to `serve` with each request; the null destroy
  // callback leaves ownership with the caller. The cast only fits the C signature, as `serve`
  // reads it as const again.
  webkit_web_context_register_uri_scheme(context, app->scheme.c_str(), serve,
                                         const_cast<AppScheme*>(app), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), app->scheme.c_str());
}

}  // namespace corvane::platform
