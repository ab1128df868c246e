// The speech engine built with Tovira (whisper.cpp's whisper-cli), run for
// real: found beside the program, answering, failing in Spanish on a broken
// model or audio, and transcribing end to end with a tiny model made here.
#include <gtest/gtest.h>

#include "core/voice/engine_search.hpp"
#include "platform/process.hpp"
#include "platform/processor_features.hpp"
#include "support/bridge_process.hpp"
#include "tiny_model.hpp"
#include "voice_setup.hpp"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

// The bridge tool's folder: the engine is found from it as the window app
// finds it from its own (lib/tovira in the nearest build or install folder).
const fs::path kProgramDir = fs::path(TOVIRA_BRIDGE_PATH).parent_path();

#ifdef TOVIRA_ENGINE_BUILT
constexpr bool kEngineBuilt = true;
#else
constexpr bool kEngineBuilt = false;
#endif

class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kEngineBuilt) GTEST_SKIP() << "built without the speech engine (TOVIRA_BUILD_WHISPER=OFF)";
  }
  // PATH holds no engine: only the one built with Tovira can answer.
  BridgeProcess bridge() const {
    return BridgeProcess(setup.options({"--program-dir", kProgramDir.string()}),
                         setup.environment());
  }
  json transcribe(BridgeProcess& bridge, const std::string& wav, const std::string& lang = "es") {
    json answer =
        bridge.call("transcribe", json{{"wav", to_base64(wav)}, {"model", "base"}, {"lang", lang}});
    answer.erase("call");
    return answer;
  }
  VoiceSetup setup;
};

TEST_F(RealEngine, IsFoundBesideTheProgramAndAnswersHelp) {
  BridgeProcess with_engine = bridge();
  EXPECT_EQ(with_engine.call("whisper_status")["ok"]["engine"], true);
  // Without the program's folder the same setup has no engine at all.
  BridgeProcess without(setup.options(), setup.environment());
  EXPECT_EQ(without.call("whisper_status")["ok"]["engine"], false);

  // Both builds are there; the search takes the fast one where it runs.
  const fs::path baseline = kProgramDir / "lib/tovira/whisper-cli";
  const fs::path fast = kProgramDir / "lib/tovira/x86-64-v3/whisper-cli";
  EXPECT_EQ(find_bundled_engine(kProgramDir, platform::runs_x86_64_v3()),
            platform::runs_x86_64_v3() ? fast : baseline);
  for (const fs::path& engine : {baseline, fast}) {
    if (engine == fast && !platform::runs_x86_64_v3()) continue;
    SCOPED_TRACE(engine.string());
    platform::ProcessResult help = platform::run_program(engine.string(), {"--help"});
    ASSERT_TRUE(help.started) << help.start_error;
    EXPECT_EQ(help.exit_code, 0);
    for (const char* option : {"--threads", "--language", "--no-timestamps", "--output-txt"}) {
      EXPECT_NE((help.out + help.err).find(option), std::string::npos) << option;
    }
  }
}

TEST_F(RealEngine, TranscribesWithATinyModel) {
  write_file(setup.voz() / "ggml-base.bin", tiny_whisper_model());
  BridgeProcess b = bridge();
  std::string phrase = std::string(kTinyModelPhrase).substr(1);
  EXPECT_EQ(transcribe(b, wav_16k_mono(tone_16k(2.0))), json({{"ok", phrase}}));
  EXPECT_EQ(transcribe(b, wav_16k_mono(tone_16k(1.0)), "auto"), json({{"ok", phrase}}));
  EXPECT_TRUE(fs::is_empty(setup.temp()));
}

TEST_F(RealEngine, BrokenModelsAndRecordingsGiveSpanishErrors) {
  const std::string bad_model =
      "El modelo de voz no se puede cargar: el archivo está dañado o no es un modelo de "
      "whisper.cpp. Bórralo de la carpeta voz de los datos y descárgalo de nuevo";
  const std::string bad_audio = "La grabación no es un audio que el motor de voz pueda leer";
  const std::string tiny = tiny_whisper_model();
  struct Case {
    const char* name;
    std::string model;
    std::string wav;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a model file that is not a model", "modelo", wav_16k_mono(tone_16k(1.0)), bad_model},
      {"a model cut short", tiny.substr(0, tiny.size() / 2), wav_16k_mono(tone_16k(1.0)),
       bad_model},
      {"a WAV that is not audio", tiny, "RIFF" + noise(4000, 7), bad_audio},
      {"an empty WAV", tiny, wav_16k_mono({}), bad_audio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(setup.voz() / "ggml-base.bin", c.model);
    BridgeProcess b = bridge();
    EXPECT_EQ(transcribe(b, c.wav), json({{"err", c.error}}));
    EXPECT_TRUE(fs::is_empty(setup.temp()));
  }
}

}  // namespace
}  // namespace tovira::test
