// The vault on a real Secret Service: a private session bus with an unlocked
// GNOME Keyring, started by the tests; the tool runs with --keystore system.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/bridge_process.hpp"
#include "support/fake_provider.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

// Each test has its own folders and output list, while the keyring behind shared_secret_service()
// is common to them. For that reason the tests store keys under different providers: groq and
// mistral, then nvidia, then github and google.
class SystemKeyVault : public ::testing::Test {
 protected:
  // A tool on the test keyring whose own folders live in `folders`.
  std::unique_ptr<BridgeProcess> start_tool(const std::vector<std::string>& extra = {}) {
    // All three folders sit under the test's TempDir, so a scan of `folders` also covers what the
    // tool writes there.
    std::vector<std::string> options{"--keystore",         "system",
                                     "--config-dir",       (folders / "config").string(),
                                     "--default-data-dir", (folders / "data").string(),
                                     "--temp-dir",         (folders / "tmp").string()};
    options.insert(options.end(), extra.begin(), extra.end());
    return std::make_unique<BridgeProcess>(options, shared_secret_service().environment());
  }

  // Every call's answer line, kept so the test can look for the key in them.
  json call(BridgeProcess& tool, const std::string& cmd, const json& args) {
    // The answer is returned by value, so a later push_back that moves the vector's storage can't
    // invalidate it.
    output.push_back(tool.call(cmd, args));
    return output.back();
  }

  // Outlives the tools, which are locals of the test bodies.
  TempDir folders;
  std::vector<json> output;
};

// Two tools run one after the other on the same keyring. The first stores the keys and the second
// must find them, use one in a request and leave no readable copy of it in answers, events or
// files.
TEST_F(SystemKeyVault, KeysSurviveARestartAndNeverAppearInOutputOrFiles) {
  const std::string key = "gsk_keyring_8d2e77";
  FakeProvider groq;
  groq.reply("GET", "/openai/v1/models",
             FakeReply{.content_type = "application/json", .chunks = {R"({"data":[]})"}});
  {
    // The block destroys the first tool before the second starts, so a key kept just in its memory
    // would be lost.
    auto tool = start_tool();
    // Sent with two spaces before and a newline after; the keyring item and the request header
    // below must both hold the bare key.
    EXPECT_EQ(call(*tool, "key_set", json{{"provider", "groq"}, {"key", "  " + key + "\n"}})["ok"],
              nullptr);
    EXPECT_EQ(call(*tool, "key_set", json{{"provider", "mistral"}, {"key", "mk"}})["ok"], nullptr);
    // Copied inside the block, because the first tool's events go away with it.
    output.insert(output.end(), tool->events().begin(), tool->events().end());
  }
  // The route swaps the Groq prefix for the fake provider's address, so the cloud_get below lands
  // on the reply prepared for /openai/v1/models.
  auto tool = start_tool({"--route", "https://api.groq.com/=" + groq.url()});
  // Asks about all eight providers, so this holds when no other one has a readable key in the
  // keyring yet.
  EXPECT_EQ(call(*tool, "key_has",
                 json{{"providers",
                       {"groq", "google", "nvidia", "github", "openrouter", "mistral", "cloudflare",
                        "ollama"}}})["ok"],
            json({"groq", "mistral"}));
  EXPECT_EQ(
      call(*tool, "cloud_get",
           json{{"provider", "groq"}, {"url", "https://api.groq.com/openai/v1/models"}})["ok"],
      json::parse(R"({"data":[]})"));
  // Taken from the request the fake provider received, which shows the key read back from the
  // keyring is the one sent.
  EXPECT_EQ(groq.requests().at(0).headers.at("authorization"), "Bearer " + key);
  output.insert(output.end(), tool->events().begin(), tool->events().end());

  auto items = keyring_items("groq");
  // Stops here on a wrong count, since items[0] is read next.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].label, "groq.Tovira");
  EXPECT_EQ(items[0].secret, key);
  for (const auto& line : output) EXPECT_EQ(to_compact(line).find(key), std::string::npos);
  // Finds the key as plain bytes; an encoded copy would not match. Directories are skipped, as
  // they have no content to read.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.path())) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(read_file(entry.path()).find(key), std::string::npos) << entry.path();
    }
  }
}

TEST_F(SystemKeyVault, ReplacesKeepsOnBlankAndDeletesIdempotently) {
  auto tool = start_tool();
  ASSERT_EQ(call(*tool, "key_set", json{{"provider", "nvidia"}, {"key", "nv-1"}})["ok"], nullptr);
  // The length 5 counts n, v, NUL, - and 2; without it the constructor would stop at "nv".
  const std::string second("nv\0-2", 5);  // a NUL byte must not cut the key short
  ASSERT_EQ(call(*tool, "key_set", json{{"provider", "nvidia"}, {"key", second}})["ok"], nullptr);
  // Space, tab and newline trim to nothing, so the command is refused, and the keyring lookup
  // below shows the earlier key still in place.
  EXPECT_EQ(call(*tool, "key_set", json{{"provider", "nvidia"}, {"key", " \t\n"}})["err"],
            "La llave está vacía");
  auto items = keyring_items("nvidia");
  // One item after two successful key_set calls: the second replaced the first instead of adding
  // to it.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].secret, second);

  EXPECT_EQ(call(*tool, "key_del", json{{"provider", "nvidia"}})["ok"], nullptr);
  EXPECT_TRUE(keyring_items("nvidia").empty());
  // The item is already gone, yet a second delete answers just like the first.
  EXPECT_EQ(call(*tool, "key_del", json{{"provider", "nvidia"}})["ok"], nullptr);
  EXPECT_EQ(call(*tool, "key_has", json{{"providers", {"nvidia"}}})["ok"], json::array());
}

TEST_F(SystemKeyVault, ASecretThatIsNotTextCountsAsNoKey) {
  // Stored straight into the keyring, past the tool. The byte ff can't occur in UTF-8, so the
  // secret can't be read as text.
  store_raw_secret("github", std::string("\xff\xfe\x00\xd8", 4));
  auto tool = start_tool();
  // A readable key beside the bad one: with google listed, github's absence can't come from a
  // lookup that fails altogether.
  ASSERT_EQ(call(*tool, "key_set", json{{"provider", "google"}, {"key", "g"}})["ok"], nullptr);
  EXPECT_EQ(call(*tool, "key_has", json{{"providers", {"github", "google"}}})["ok"],
            json({"google"}));
  EXPECT_EQ(
      call(*tool, "cloud_get",
           json{{"provider", "github"}, {"url", "https://models.github.ai/catalog/models"}})["err"],
      "Falta la llave de este proveedor");
}

// The bus address names a socket that doesn't exist in the new folder, so the vault has nothing to
// connect to. Storing and deleting must report that, while reading counts as having no key.
TEST(NoSecretService, VaultCommandsFailWithTheCauseAndNothingElseBreaks) {
  TempDir dir;
  BridgeProcess tool({"--keystore", "system"},
                     {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()}});
  const std::string prefix = "Couldn't access platform secure storage: ";
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
           {"key_set", json{{"provider", "groq"}, {"key", "k"}}},
           {"key_del", json{{"provider", "groq"}}}}) {
    std::string error = tool.call(cmd, args)["err"];
    // rfind with start 0 can match at position 0 alone, so this is a "starts with" check; the next
    // line asks for some cause after the prefix, whatever its wording.
    EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), prefix.size()) << error;
  }
  EXPECT_EQ(tool.call("key_has", json{{"providers", {"groq"}}})["ok"], json::array());
  EXPECT_EQ(tool.call("cloud_get", json{{"provider", "groq"},
                                        {"url", "https://api.groq.com/openai/v1/models"}})["err"],
            "Falta la llave de este proveedor");
  EXPECT_EQ(tool.call("cancel", json{{"id", "x"}})["ok"], nullptr);
  // Input is closed before waiting, so that the tool sees the end of its commands and can exit
  // normally.
  tool.close_input();
  EXPECT_EQ(tool.wait_exit(), 0);
}

}  // namespace
}  // namespace tovira::test
