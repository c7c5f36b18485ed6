/*
 * Checks the Basic authentication header against a table of credentials and their expected base64
 * values.
 */
#include "base/http_client.h"

#include <gtest/gtest.h>

#include <string>

namespace pelko {
namespace {

TEST(BasicAuthorization, IsBase64OfUserColonPasswordBytes) {
  // The rows cover each padding case: "alice:secret" is 12 bytes and needs none, "a:" is 2 and
  // ends in "=", ":" is 1 and ends in "==".
  const struct {
    std::string user, password, value;
  } rows[] = {
      {"alice", "secret", "Basic YWxpY2U6c2VjcmV0"},
      {"", "", "Basic Og=="},
      {"a", "", "Basic YTo="},
      {"user", "pa:ss", "Basic dXNlcjpwYTpzcw=="},
      {"\xE9", std::string("\xFF\x00\x01", 3), "Basic 6Tr/AAE="},  // bytes as they are
      // No line breaks, however long.
      {std::string(60, 'x'), "y",
       "Basic eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
       "eHh4Onk="},
  };
  for (const auto& row : rows) {
    const HttpHeader h = basicAuthorization(row.user, row.password);
    EXPECT_EQ(h.name, "Authorization");
    EXPECT_EQ(h.value, row.value) << row.user;
  }
}

}  // namespace
}  // namespace pelko
