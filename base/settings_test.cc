/*
 * Runs the settings functions against test variables that the Environment fixture's set() changes,
 * with null standing for unset. Refusals are checked by their complete message, which must name
 * the variable and quote the value as it was given.
 */
#include "base/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/environment.h"

namespace pelko {
namespace {

TEST_F(Environment, BaseUrlSettingTakesTheEnvironmentElseTheDefault) {
  const struct {
    const char* value;  // null when unset
    const char* url;
  } rows[] = {
      {nullptr, "https://default.test"},
      {"", "https://default.test"},  // empty counts as unset
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://h/api/", "https://h/api"},  // one trailing "/" is dropped
      {"https://h/", "https://h"},
      {"HTTPS://H/Api", "HTTPS://H/Api"},  // kept as written
  };
  for (const auto& row : rows) {
    set("PELKO_TEST_URL", row.value);
    EXPECT_EQ(baseUrlSetting("PELKO_TEST_URL", "https://default.test").text, row.url)
        << (row.value ? row.value : "unset");
  }
}

TEST_F(Environment, BaseUrlSettingNamesTheVariableOfAnUnusableValue) {
  for (const char* value : {"ftp://x", "api.github.com", "http://", "http:///", "https://exa mple",
                            "http://h:99999", "/"}) {
    set("PELKO_TEST_URL", value);
    // Caught by hand because the message is compared too; reaching ADD_FAILURE means that the
    // value was accepted.
    try {
      baseUrlSetting("PELKO_TEST_URL", "https://default.test");
      ADD_FAILURE() << "no failure for " << value;
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), "PELKO_TEST_URL must be an http:// or https:// URL, not \"" +
                              std::string(value) + "\"");
    }
  }
  set("PELKO_TEST_URL", nullptr);
  // The default goes through the same checks as a value from the environment.
  EXPECT_THROW(baseUrlSetting("PELKO_TEST_URL", "gopher://default"), Failure);
}

TEST_F(Environment, BaseUrlSettingRefusesWhatAPathCannotFollow) {
  // Each is a URL, but "/gists" after it would land in its query or fragment,
  // and user information would be sent as credentials nobody asked for.
  for (const char* value : {"https://h?", "https://h/api?v=1", "https://h#", "https://h/#x/",
                            "https://user:pw@h", "https://@h/api", "https://:pw@h"}) {
    set("PELKO_TEST_URL", value);
    try {
      baseUrlSetting("PELKO_TEST_URL", "https://default.test");
      ADD_FAILURE() << "no failure for " << value;
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(),
                "PELKO_TEST_URL must be an http:// or https:// URL without user information, "
                "query or fragment, not \"" +
                    std::string(value) + "\"");
    }
  }
  // A path may hold an "@".
  set("PELKO_TEST_URL", "https://h/@api");
  // This "@" comes after the host has ended, so it is not read as closing user information.
  EXPECT_EQ(baseUrlSetting("PELKO_TEST_URL", "https://default.test").text, "https://h/@api");
}

TEST_F(Environment, SettingValueIsNulloptWhenUnsetOrEmpty) {
  set("PELKO_TEST_VALUE", nullptr);
  EXPECT_EQ(settingValue("PELKO_TEST_VALUE"), std::nullopt);
  set("PELKO_TEST_VALUE", "");
  EXPECT_EQ(settingValue("PELKO_TEST_VALUE"), std::nullopt);
  set("PELKO_TEST_VALUE", " ");
  // Nothing is trimmed: a single blank is a value, not an empty setting.
  EXPECT_EQ(settingValue("PELKO_TEST_VALUE"), " ");
}

}  // namespace
}  // namespace pelko
