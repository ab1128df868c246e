/*
 * Tests where the data directory comes from, first by calling resolve_data_dir() on a hand-made
 * Environment, then through the bridge's get_data_dir and set_data_dir commands. Both read the
 * data_dir member of config.json in the configuration folder and use the default directory when it
 * gives no usable value. The configuration is consulted at each call, so a change shows without
 * restarting the bridge.
 */
#include "core/store/data_dir.hpp"

#include "native/store/store_fixture.hpp"

namespace tovira::test {
namespace {

TEST(DataDirResolution, FallsBackToTheDefaultWhenTheConfigurationIsMissingOrDamaged) {
  // Each content replaces the one before it in the same file. They fail at different stages: some
  // don't parse, others parse but hold no string under data_dir.
  const std::pair<const char*, std::string> damaged[] = {
      {"not JSON", "{\"data_dir\": "},
      {"number", R"({"data_dir": 5})"},
      {"member missing", R"({"otra": "/x"})"},
      {"not an object", R"(["/x"])"},
      {"null member", R"({"data_dir": null})"},
      {"not UTF-8", "{\"data_dir\": \"/x\xff\"}"},
      {"empty", ""},
  };
  TempDir tmp;
  Environment env;
  env.config_dir = tmp / "config";
  env.default_data_dir = tmp / "predeterminado";
  EXPECT_EQ(resolve_data_dir(env), env.default_data_dir) << "no file";
  for (const auto& [what, content] : damaged) {
    write_file(env.config_dir / "config.json", content);
    EXPECT_EQ(resolve_data_dir(env), env.default_data_dir) << what;
  }
  write_file(env.config_dir / "config.json", R"({"otra": 1, "data_dir": "/elegido"})");
  EXPECT_EQ(resolve_data_dir(env), "/elegido");

  // The file has to go first, since a folder can't be created under a name that a regular file
  // holds.
  std::filesystem::remove(env.config_dir / "config.json");
  std::filesystem::create_directories(env.config_dir / "config.json");
  EXPECT_EQ(resolve_data_dir(env), env.default_data_dir) << "a folder";
  EXPECT_FALSE(std::filesystem::exists(env.default_data_dir)) << "reading must not create it";
}

TEST_F(StoreTest, SetDataDirCreatesTheFolderAndIsSeenByTheNextCall) {
  EXPECT_EQ(ok("get_data_dir"), data_dir.string());
  // Asking for the directory must not create it.
  EXPECT_FALSE(std::filesystem::exists(data_dir));

  std::filesystem::path chosen = tmp / "nuevo" / "sitio";
  EXPECT_EQ(ok("set_data_dir", {{"dir", chosen.string()}}), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(chosen));
  // dump() quotes and escapes the path as JSON does, so the comparison holds for whatever
  // temporary path the test gets.
  EXPECT_EQ(read_file(config_dir / "config.json"),
            "{\"data_dir\":" + json(chosen.string()).dump() + "}");
  EXPECT_EQ(ok("get_data_dir"), chosen.string());

  ok("store_write", {{"rel", "ajustes.json"}, {"value", {{"poll", true}}}});
  EXPECT_TRUE(std::filesystem::exists(chosen / "ajustes.json"));
}

TEST_F(StoreTest, SetDataDirFailureLeavesTheConfigurationAsItWas) {
  write_file(config_dir / "config.json", R"({"data_dir": "/antes", "otra": 1})");
  write_file(tmp / "archivo", "x");
  // A regular file stands where a parent folder is needed, so creating the folder fails. The exact
  // text compared next, with its spaces and its extra member, shows that the configuration wasn't
  // even rewritten with equal contents.
  EXPECT_EQ(err("set_data_dir", {{"dir", (tmp / "archivo" / "sub").string()}}),
            "Not a directory (os error 20)");
  EXPECT_EQ(read_file(config_dir / "config.json"), R"({"data_dir": "/antes", "otra": 1})");
  EXPECT_EQ(ok("get_data_dir"), "/antes");
}

}  // namespace
}  // namespace tovira::test
