/*
 * Runs the bridge against a local file server to check how speech models are downloaded, refused
 * and reported. Each test prepares a fresh VoiceSetup on disk, starts a bridge on it, sends
 * whisper_get or whisper_status, then compares the answer, the progress records and the files left
 * in the voz folder. The download tests also register the model bytes with the server, and pass
 * its address and the expected digest as bridge options, so both must be known before the bridge
 * starts.
 */
#include <gtest/gtest.h>

#include <optional>

#include "file_server.hpp"
#include "support/bridge_process.hpp"
#include "voice_setup.hpp"
#include "whisper_calls.hpp"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

// Progress spacing in bytes (524288): a record is expected only after more than this many new
// bytes, except for the closing one.
constexpr std::uint64_t kStep = 512 * 1024;

// A bridge with an engine in place that fetches models from model_url and
// expects the given digest for one model file.
BridgeProcess model_bridge(const VoiceSetup& setup, const std::string& model_url,
                           const std::string& file, const std::string& sha256) {
  setup.install_engine();
  return BridgeProcess(
      setup.options({"--whisper-model-url", model_url, "--whisper-checksum", file + "=" + sha256}),
      setup.environment());
}

TEST(WhisperGet, DownloadsTheModelWithProgressAndLaterNeedsNothing) {
  VoiceSetup setup;
  FileServer server;
  // 1573864 bytes, enough to pass the step more than once and still end between steps.
  std::string model = noise(3 * kStep + 1000, 1);
  server.serve("/m/ggml-small.bin", model);
  BridgeProcess bridge = model_bridge(setup, server.url("/m/"), "ggml-small.bin", sha256_of(model));

  GetOutcome first = whisper_get(bridge, "v1", "small");
  auto records = progress_records(first);
  ASSERT_FALSE(records.empty());
  std::uint64_t previous = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["total"], model.size());
    EXPECT_EQ(records[i]["file"], server.url("/m/ggml-small.bin"));
    std::uint64_t completed = records[i]["completed"];
    // The last record is exempt because it marks the end of the file, however few bytes came since
    // the one before. The first is measured from zero, so it too must exceed one step.
    if (i + 1 < records.size()) {
      EXPECT_GT(completed - previous, kStep);
    }
    previous = completed;
  }
  EXPECT_EQ(previous, model.size());  // one record when the announced total is reached
  EXPECT_EQ(read_file(setup.voz() / "ggml-small.bin"), model);
  EXPECT_FALSE(fs::exists(setup.voz() / "ggml-small.part"));
  EXPECT_EQ(bridge.call("whisper_status")["ok"],
            (json{{"engine", true}, {"base", false}, {"small", true}}));

  GetOutcome again = whisper_get(bridge, "v2", "small");
  // The single payload carries no progress, and the request count still at 1 shows that the file
  // on disk was used.
  EXPECT_EQ(again.payloads.size(), 1u);
  EXPECT_EQ(server.requests("/m/ggml-small.bin"), 1);
}

TEST(WhisperGet, WithoutAnnouncedLengthReportsTotalZeroAndNoClosingRecord) {
  VoiceSetup setup;
  FileServer server;
  // Long enough for one record, too short for a second one.
  std::string model = noise(2 * kStep - 1000, 2);
  server.serve("/m/ggml-base.bin", model, FileServer::Mode::kChunked);
  BridgeProcess bridge = model_bridge(setup, server.url("/m/"), "ggml-base.bin", sha256_of(model));

  GetOutcome outcome = whisper_get(bridge, "v1", "base");
  auto records = progress_records(outcome);
  // The model has 1047576 bytes. The first record comes at 524289 or later, which leaves at most
  // 523287, less than another step. With no announced total there is no closing record either, so
  // exactly one remains.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["total"], 0);
  EXPECT_GT(records[0]["completed"].get<std::uint64_t>(), kStep);
  EXPECT_LT(records[0]["completed"].get<std::uint64_t>(), model.size());
  EXPECT_EQ(read_file(setup.voz() / "ggml-base.bin"), model);
}

TEST(WhisperGet, FailedModelDownloadsLeaveNoModel) {
  struct Case {
    const char* name;
    std::string model_url;  // "" for the server's /m/
    std::string checksum;   // "" for the right one
    std::string error_prefix;
  };
  FileServer server;
  std::string model = noise(1000, 3);
  server.serve("/m/ggml-base.bin", model);
  // Only the start of each message is compared, since the connection error continues with text
  // that is not fixed here. The checksum case serves the right bytes but expects the digest of
  // others, so it fails only after a full download.
  const std::vector<Case> cases = {
      {"not found", server.url("/nada/"), "", "La descarga falló (HTTP 404)"},
      {"checksum", "", sha256_of("otra cosa"), "La descarga no coincide con la esperada"},
      {"no server", dead_url("/m/"), "", "Sin conexión: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case, so a file left by one failure cannot affect the next.
    VoiceSetup setup;
    std::string url = c.model_url.empty() ? server.url("/m/") : c.model_url;
    std::string sum = c.checksum.empty() ? sha256_of(model) : c.checksum;
    BridgeProcess bridge = model_bridge(setup, url, "ggml-base.bin", sum);
    GetOutcome outcome = whisper_get(bridge, "v", "base");
    ASSERT_TRUE(outcome.answer.contains("err"));
    EXPECT_EQ(outcome.answer["err"].get<std::string>().rfind(c.error_prefix, 0), 0u)
        << outcome.answer["err"];
    EXPECT_FALSE(fs::exists(setup.voz() / "ggml-base.bin"));
    EXPECT_FALSE(fs::exists(setup.voz() / "ggml-base.part"));
  }
}

TEST(WhisperGet, RefusesAnUnknownModelBeforeAnyEvent) {
  VoiceSetup setup;
  BridgeProcess bridge(setup.options(), setup.environment());
  EXPECT_EQ(bridge.call("whisper_get", json{{"id", "v"}, {"model", "medium"}})["err"],
            "Modelo de voz no válido");
  bridge.call("whisper_status");  // answered after anything the first call could have sent
  EXPECT_TRUE(bridge.events().empty());
  EXPECT_FALSE(fs::exists(setup.voz()));
}

TEST(WhisperStatus, FirstRunFindsNothingAndCreatesNothing) {
  VoiceSetup setup;
  BridgeProcess bridge(setup.options(), setup.environment());
  EXPECT_EQ(bridge.call("whisper_status")["ok"],
            (json{{"engine", false}, {"base", false}, {"small", false}}));
  // options() creates only the temporary folder, so a data folder found here would have been made
  // by the bridge.
  EXPECT_FALSE(fs::exists(setup.data()));
}

TEST(WhisperStatus, FindsTheEngineOnPathAndIgnoresAModelFolder) {
  VoiceSetup setup;
  write_script(setup.root() / "path" / "whisper-cli", "exit 0\n");
  // A directory with the model's exact name: existence alone must not count as an installed model.
  fs::create_directories(setup.voz() / "ggml-base.bin");
  BridgeProcess bridge(setup.options(), setup.environment((setup.root() / "path").string()));
  EXPECT_EQ(bridge.call("whisper_status")["ok"],
            (json{{"engine", true}, {"base", false}, {"small", false}}));
}

}  // namespace
}  // namespace tovira::test
