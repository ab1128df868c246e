/*
 * Runs whisper_get in a real bridge process against a loopback file server and checks what ends up
 * in the speech folder. EngineRig ties the parts together: it builds an archive, serves it beside
 * a small random model, and starts a bridge that is told both addresses and the digests to expect.
 * With an engine address the engine is fetched, verified and unpacked before the model, so a
 * failure there leaves no model behind. Progress and the final outcome arrive as stream records as
 * well as in the answer.
 */
#include <gtest/gtest.h>

#include <optional>

#include "file_server.hpp"
#include "support/archive_builder.hpp"
#include "support/bridge_process.hpp"
#include "support/native_error_texts.hpp"
#include "voice_setup.hpp"
#include "whisper_calls.hpp"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;
using Kind = ArchiveItem::Kind;

constexpr const char* kUnpackFailed = "No pude descomprimir el motor de voz";

// Looks at the path itself without following a link. A planted link whose target is missing would
// otherwise pass for absent, as "../fuera" in the last archive case would.
bool exists_at_all(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// A speech setup whose server offers an engine archive and a small model.
struct EngineRig {
  VoiceSetup setup;
  FileServer server;
  std::string model = noise(2000, 7);

  EngineRig() { server.serve("/m/ggml-base.bin", model); }

  // The builder writes to a path, so the archive takes a detour through a file. That file is
  // removed again so that it doesn't stay in the folder the tests inspect.
  std::string archive_bytes(ArchiveFormat format, const std::vector<ArchiveItem>& items) {
    fs::path file = setup.root() / "built-archive";
    build_archive(file, format, items);
    std::string bytes = read_file(file);
    fs::remove(file);
    return bytes;
  }

  // With engine_sum empty the archive's own digest is announced.
  std::unique_ptr<BridgeProcess> bridge(const std::string& archive,
                                        std::optional<std::string> engine_sum = "") {
    server.serve("/motor/whisper-bin.zip", archive);
    std::vector<std::string> extra{"--whisper-engine-url", server.url("/motor/whisper-bin.zip"),
                                   "--whisper-model-url",  server.url("/m/"),
                                   "--whisper-checksum",   "ggml-base.bin=" + sha256_of(model)};
    // No value announces no digest for the engine, which is different from the empty text; other
    // text is passed on unchanged, even when it is wrong. The digest goes by the local name
    // motor.zip, not by the name in the address.
    if (engine_sum) {
      extra.push_back("--whisper-checksum");
      extra.push_back("motor.zip=" + (engine_sum->empty() ? sha256_of(archive) : *engine_sum));
    }
    return std::make_unique<BridgeProcess>(setup.options(extra), setup.environment());
  }
};

TEST(EngineInstall, UnpacksArchivesAndRefusesUnsafeOrEmptyOnes) {
  // In the refused cases that carry this script, the engine itself is fine; it is another entry
  // that must make the whole archive fail.
  const std::string script = "#!/bin/sh\necho motor\n";
  struct Case {
    const char* name;
    ArchiveFormat format;
    std::vector<ArchiveItem> items;
    std::optional<std::string> engine_inside_bin;  // where the engine must end up
    std::vector<std::string> never_written;        // relative to the temp root
  };
  // The speech folder is root/datos/voz, so "../../.." from bin is the root.
  const std::vector<Case> cases = {
      {"nested zip, other case",
       ArchiveFormat::kZip,
       {{"Release/", Kind::kFolder, ""},
        {"Release/Tools/WHISPER-CLI", Kind::kFile, script},
        {"Release/readme.txt", Kind::kFile, "hola"}},
       "Release/Tools/WHISPER-CLI",
       {}},
      {"nested tar",
       ArchiveFormat::kTar,
       {{"a/b/c/Whisper-Cli", Kind::kFile, script}},
       "a/b/c/Whisper-Cli",
       {}},
      {"no engine", ArchiveFormat::kZip, {{"whisper-cli.txt", Kind::kFile, "x"}}, std::nullopt, {}},
      {"dot-dot",
       ArchiveFormat::kZip,
       {{"whisper-cli", Kind::kFile, script}, {"../../../fuera.txt", Kind::kFile, "x"}},
       std::nullopt,
       {"fuera.txt"}},
      {"absolute",
       ArchiveFormat::kTar,
       {{"whisper-cli", Kind::kFile, script}},
       std::nullopt,
       {"abs.txt"}},
      {"link leaving bin",
       ArchiveFormat::kTar,
       {{"whisper-cli", Kind::kFile, script},
        {"salida", Kind::kSymlink, "../../.."},
        {"salida/fuera.txt", Kind::kFile, "x"}},
       std::nullopt,
       {"fuera.txt"}},
      {"write through an inner link",
       ArchiveFormat::kTar,
       {{"aqui", Kind::kSymlink, "."},
        {"aqui/salida", Kind::kSymlink, "../fuera"},
        {"whisper-cli", Kind::kFile, script}},
       std::nullopt,
       {"datos/voz/bin/salida"}},
  };
  // Each case is copied because the absolute one gains an entry whose path is known only after its
  // rig has made a temporary folder.
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    if (std::string(c.name) == "absolute") {
      c.items.push_back({(rig.setup.root() / "abs.txt").string(), Kind::kFile, "x"});
    }
    auto bridge = rig.bridge(rig.archive_bytes(c.format, c.items));
    json answer = whisper_get(*bridge, "v", "base").answer;
    fs::path bin = rig.setup.voz() / "bin";
    // The downloaded archive is gone whether unpacking worked or not.
    EXPECT_FALSE(fs::exists(rig.setup.voz() / "motor.zip"));
    if (c.engine_inside_bin) {
      EXPECT_EQ(answer["ok"], nullptr) << answer;
      fs::path engine = bin / *c.engine_inside_bin;
      EXPECT_EQ(read_file(engine), script);
      // The builder stores files with mode 0644, so the execute bit must come from the
      // installation and not from the archive.
      EXPECT_TRUE((fs::status(engine).permissions() & fs::perms::owner_exec) != fs::perms::none);
    } else {
      EXPECT_EQ(answer["err"], kUnpackFailed);
      // An engine unpacked before the bad entry was met must not count as installed.
      EXPECT_EQ(bridge->call("whisper_status")["ok"]["engine"], false);
      // An engine failure ends the call before the model.
      EXPECT_FALSE(fs::exists(rig.setup.voz() / "ggml-base.bin"));
    }
    // Checked after accepted cases too, where the list is empty.
    for (const auto& rel : c.never_written)
      EXPECT_FALSE(exists_at_all(rig.setup.root() / rel)) << rel;
  }
}

TEST(EngineInstall, CancelDuringTheModelKeepsTheEngineAndTheNextCallFetchesOnlyTheModel) {
  EngineRig rig;
  // This replaces the model that the rig served. The endless body can't finish before the cancel
  // arrives, however fast the machine is.
  rig.server.serve("/m/ggml-base.bin", noise(600 * 1024, 8), FileServer::Mode::kEndless);
  auto bridge = rig.bridge(
      rig.archive_bytes(ArchiveFormat::kZip, {{"whisper-cli", Kind::kFile, "#!/bin/sh\n"}}));
  // send() returns without waiting for the answer, so the test can follow the progress and cancel
  // while the call is still running.
  int call = bridge->send("whisper_get", json{{"id", "v"}, {"model", "base"}});
  // The first record about the model means its part file is being written.
  for (;;) {
    json line = bridge->next_line();
    // Lines about the engine's download also pass by here and are skipped. The event is tested
    // first because other lines may carry no payload.
    if (line.value("event", "") == "stream" && line["payload"]["done"] == false &&
        line["payload"]["data"]["file"] == rig.server.url("/m/ggml-base.bin")) {
      break;
    }
  }
  EXPECT_TRUE(fs::exists(rig.setup.voz() / "ggml-base.part"));
  bridge->call("cancel", json{{"id", "v"}});
  // The cancel shows twice, in the answer to the call and in the last stream record.
  EXPECT_EQ(bridge->answer(call)["err"], native_error_text("cancelled"));
  EXPECT_EQ(bridge->stream_payloads("v").back()["error"], native_error_text("cancelled"));
  EXPECT_FALSE(fs::exists(rig.setup.voz() / "ggml-base.part"));
  EXPECT_FALSE(fs::exists(rig.setup.voz() / "ggml-base.bin"));
  EXPECT_TRUE(fs::exists(rig.setup.voz() / "bin" / "whisper-cli"));

  // The real model matches the announced digest again, so the second call can succeed.
  rig.server.serve("/m/ggml-base.bin", rig.model);
  EXPECT_EQ(whisper_get(*bridge, "v2", "base").answer["ok"], nullptr);
  // One request over both calls: the engine kept from the cancelled call was used again.
  EXPECT_EQ(rig.server.requests("/motor/whisper-bin.zip"), 1);
  EXPECT_EQ(read_file(rig.setup.voz() / "ggml-base.bin"), rig.model);
}

TEST(EngineInstall, AnArchiveThatIsNotTheExpectedOneIsNeverUnpacked) {
  // The archive is built in a rig of its own, which is gone before the cases start, so nothing
  // from it can lie in their folders.
  const std::string archive = [] {
    EngineRig scratch;
    return scratch.archive_bytes(ArchiveFormat::kZip, {{"whisper-cli", Kind::kFile, "x"}});
  }();
  struct Case {
    const char* name;
    std::optional<std::string> engine_sum;
    std::string error_prefix;
    int archive_requests;
  };
  const std::vector<Case> cases = {
      {"wrong digest", sha256_of("otro"), "La descarga no coincide con la esperada", 1},
      {"no digest at all", std::nullopt, "No descargo el motor de voz", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    auto bridge = rig.bridge(archive, c.engine_sum);
    json answer = whisper_get(*bridge, "v", "base").answer;
    // rfind() with position 0 matches at the start only, so this tests the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(answer["err"].get<std::string>().rfind(c.error_prefix, 0), 0u) << answer;
    EXPECT_EQ(rig.server.requests("/motor/whisper-bin.zip"), c.archive_requests);
    EXPECT_FALSE(fs::exists(rig.setup.voz() / "motor.zip"));
    // Neither the finished archive nor its part file may stay, and the bin folder must not have
    // been created.
    EXPECT_FALSE(fs::exists(rig.setup.voz() / "motor.part"));
    EXPECT_FALSE(fs::exists(rig.setup.voz() / "bin"));
  }
}

TEST(EngineInstall, WithoutAnEngineAddressTheModelComesFirstThenTheUserIsToldToInstall) {
  VoiceSetup setup;
  FileServer server;
  std::string model = noise(1500, 9);
  server.serve("/m/ggml-base.bin", model);
  BridgeProcess bridge(
      setup.options({"--whisper-engine-url", "", "--whisper-model-url", server.url("/m/"),
                     "--whisper-checksum", "ggml-base.bin=" + sha256_of(model)}),
      setup.environment());
  // Here the call still ends in an error, but the model has been stored by then, so a later
  // attempt needn't fetch it again.
  json answer = whisper_get(bridge, "v", "base").answer;
  std::string error = answer["err"];
  EXPECT_NE(error.find("whisper.cpp"), std::string::npos) << error;
  EXPECT_EQ(read_file(setup.voz() / "ggml-base.bin"), model);
  EXPECT_EQ(bridge.call("whisper_status")["ok"],
            (json{{"engine", false}, {"base", true}, {"small", false}}));
}

}  // namespace
}  // namespace tovira::test
