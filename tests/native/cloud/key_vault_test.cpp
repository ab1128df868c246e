// The vault's contract through its commands, over the memory store (the
// Secret Service store is exercised in secret_service_test.cpp).
#include <gtest/gtest.h>

#include "native/cloud/cloud_harness.hpp"

namespace tovira::test {
namespace {

const std::vector<std::string> kPageIds = {"groq",       "google",  "nvidia",     "github",
                                           "openrouter", "mistral", "cloudflare", "ollama"};

class KeyVault : public ::testing::Test {
 protected:
  Outcome set(const std::string& provider, const std::string& key) {
    return cloud.call("key_set", json{{"provider", provider}, {"key", key}});
  }
  json has(const std::vector<std::string>& providers) {
    Outcome got = cloud.call("key_has", json{{"providers", providers}});
    EXPECT_TRUE(got.ok) << got.error;
    return got.value;
  }
  // The key the relay would attach, as the store gives it back.
  std::string stored(const std::string& provider) {
    // Reads the store directly, because key_has tells whether a key exists but does not give it
    // back. The marker tells a missing key from an empty one.
    auto key = cloud.env.keys->read(provider);
    return key ? std::string(key->view()) : "<none>";
  }

  CloudHarness cloud;
};

TEST_F(KeyVault, StoresTrimmedKeysAndReplacesThem) {
  ASSERT_TRUE(set("groq", "  gsk_a\r\n").ok);
  EXPECT_EQ(stored("groq"), "gsk_a");
  ASSERT_TRUE(set("groq", "\u00a0gsk_b\t").ok);
  EXPECT_EQ(stored("groq"), "gsk_b");
  // Trimming goes beyond ASCII: U+00A0 and U+3000 count as blank too. A blank key is an error, not
  // a deletion, so the earlier key must survive the loop.
  for (const std::string blank : {"", "   ", "\n\t", "\u3000\u00a0"}) {
    Outcome got = set("groq", blank);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.error, "La llave está vacía");
  }
  EXPECT_EQ(stored("groq"), "gsk_b");
}

TEST_F(KeyVault, EnforcesThePlatformLimitsBeforeStoring) {
  const std::string key_limit =
      "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
  const std::string user_limit = "Attribute 'user' is longer than platform limit of 513 chars";
  std::string emoji640;
  for (int i = 0; i < 640; ++i) emoji640 += "😀";  // 4 bytes each as UTF-16
  std::string enye513;
  for (int i = 0; i < 513; ++i) enye513 += "ñ";
  struct Case {
    std::string provider, key, error;
  };
  // The key limit counts UTF-16 bytes: 1280 letters at 2 bytes, or 640 emoji at 4, make exactly
  // 2560, and one letter more makes 2562. The provider limit counts characters, so 513 of ñ pass
  // although they take 1026 bytes in UTF-8.
  const std::vector<Case> cases = {
      {"a", std::string(1280, 'k'), ""},
      {"b", std::string(1281, 'k'), key_limit},
      {"c", emoji640, ""},
      {"d", emoji640 + "k", key_limit},
      {enye513, "k", ""},  // characters, not bytes
      {std::string(513, 'p'), "k", ""},
      {std::string(514, 'p'), "k", user_limit},
      {std::string(514, 'p'), "   ", "La llave está vacía"},  // emptiness is checked first
  };
  for (const auto& c : cases) {
    Outcome got = set(c.provider, c.key);
    EXPECT_EQ(got.ok ? "" : got.error, c.error) << c.provider.size() << "/" << c.key.size();
  }
  // A refused key leaves nothing behind.
  EXPECT_EQ(stored("b"), "<none>");
  EXPECT_EQ(cloud.call("key_del", json{{"provider", std::string(514, 'p')}}).error, user_limit);
  // Asking about an overlong name is no error, unlike storing or deleting under it; the name is
  // just left out. Provider a got its key in the first row.
  EXPECT_EQ(has({std::string(514, 'p'), "a"}), json({"a"}));
}

TEST_F(KeyVault, HasKeepsOrderAndRepeatsAndDeleteOfNothingSucceeds) {
  ASSERT_TRUE(set("mistral", "m").ok);
  ASSERT_TRUE(set("google", "g").ok);
  // The answer follows the order of the question: mistral was stored first, but google comes first
  // in kPageIds.
  EXPECT_EQ(has(kPageIds), json({"google", "mistral"}));
  EXPECT_EQ(has({"mistral", "nadie", "mistral", "google"}), json({"mistral", "mistral", "google"}));
  EXPECT_EQ(has({}), json::array());

  EXPECT_EQ(cloud.call("key_del", json{{"provider", "mistral"}}).value, nullptr);
  // The key is already gone, yet the answer is the same as for the first delete.
  Outcome again = cloud.call("key_del", json{{"provider", "mistral"}});
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.value, nullptr);
  EXPECT_EQ(has(kPageIds), json({"google"}));
}

}  // namespace
}  // namespace tovira::test
