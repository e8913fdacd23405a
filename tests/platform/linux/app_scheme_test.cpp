// The pages' addresses and the test that keeps them home: on the application's scheme, and in a
// development build on the development server's origin, and nowhere else.
#include "platform/linux/app_scheme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::platform {
namespace {

TEST(AppScheme, PagesLoadFromTheSchemeOrTheDevelopmentServerAndStayThere) {
  AppScheme built_in{"corvane", "default-src 'self'", {}, ""};
  // The two schemes differ only in the server address, so any difference in the answers below
  // comes from it.
  AppScheme development = built_in;
  development.dev_server = "http://127.0.0.1:1420/";

  EXPECT_EQ(app_page_uri(built_in, "index.html?surface=hub"),
            "corvane://localhost/index.html?surface=hub");
  // On the development server index.html is dropped and the query kept, so the page is asked for
  // at the root.
  EXPECT_EQ(app_page_uri(development, "index.html?surface=hub"),
            "http://127.0.0.1:1420/?surface=hub");

  struct Case {
    const char* uri;
    bool built_in, development;
  };
  // The application's own address counts in both builds. The development origin has to match in
  // scheme, host and port: 1421 fails on the port, https on the scheme, localhost on the host
  // although it usually names the same machine.
  const std::vector<Case> cases = {
      {"corvane://localhost/index.html?surface=hub", true, true},
      {"corvane://localhost/assets/index.js", true, true},
      {"corvane://elsewhere/index.html", false, false},
      {"http://127.0.0.1:1420/?surface=hub", false, true},
      {"http://127.0.0.1:1420/src/main.tsx", false, true},
      {"http://127.0.0.1:1421/", false, false},
      {"https://127.0.0.1:1420/", false, false},
      {"http://localhost:1420/", false, false},
      {"http://127.0.0.1/", false, false},
      {"https://example.com/", false, false},
      {"not a uri", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_app_uri(built_in, c.uri), c.built_in) << c.uri;
    EXPECT_EQ(is_app_uri(development, c.uri), c.development) << c.uri << " (development)";
  }
  // A null address is answered with false, not read.
  EXPECT_FALSE(is_app_uri(development, nullptr));
}

}  // namespace
}  // namespace corvane::platform
