// The origin that the access check and the navigation check take from an
// address: one reading for both, and the same as the page's own.
#include <gtest/gtest.h>

#include "platform/access.hpp"

namespace corvella::platform {
namespace {

TEST(OriginOf, FoldsWebHostsOnlyAndNeverOurs) {
  struct Case {
    std::string url, origin;
  };
  const std::vector<Case> cases = {
      {"corvella://localhost/index.html", "corvella://localhost"},
      {"CORVELLA://localhost/index.html?x#y", "corvella://localhost"},
      // Our scheme's host is taken as written, as the engine and the page take it.
      {"corvella://LOCALHOST/index.html", "corvella://LOCALHOST"},
      {"corvella://LocalHost", "corvella://LocalHost"},
      {"corvella://localhost:80/", "corvella://localhost:80"},
      {"corvella://user@localhost/", "corvella://localhost"},
      {"HTTPS://Example.COM/Path", "https://example.com"},
      {"http://user:pw@EXAMPLE.com:8080/a", "http://example.com:8080"},
      {"file:///etc/hostname", ""},
      {"about:blank", ""},
      {"data:text/html,<p>x</p>", ""},
      {"", ""},
      {"://localhost/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(origin_of(c.url), c.origin);
    EXPECT_EQ(origin_of(c.url) == kApplicationOrigin, c.origin == kApplicationOrigin);
  }
}

}  // namespace
}  // namespace corvella::platform
