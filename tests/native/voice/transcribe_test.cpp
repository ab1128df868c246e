/*
 * Checks how the bridge runs the speech engine and reads its result, using shell scripts in place
 * of the real program. A script records its arguments and the audio it was given, then prints or
 * fails as the test case asks. The tests compare that record with what was sent, check the answer,
 * and confirm that no recording stays in the temporary folder. Engine and model files are written
 * before the bridge starts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/bridge_process.hpp"
#include "voice_setup.hpp"

namespace tovira::test {
namespace {

namespace fs = std::filesystem;

// Keeps only text ended by a newline; anything after the last one is dropped. Empty lines are
// kept, so an empty argument still holds its place: "-l\n\n-t\n" gives "-l", "" and "-t".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

// A speech folder with the base model and an engine that records its
// arguments and a copy of the audio, then runs `behaviour`.
struct TranscribeRig {
  VoiceSetup setup;
  // Built from setup, so it must stay declared after it.
  fs::path record = setup.root() / "record";

  explicit TranscribeRig(const std::string& behaviour) {
    fs::create_directories(record);
    write_file(setup.voz() / "ggml-base.bin", "modelo");
    // One argument per line, in order. The braces in ${10} matter: the shell reads $10 as $1
    // followed by a 0. The audio is copied because the bridge deletes its file after the run. The
    // behaviour goes last so that its exit status becomes the script's.
    setup.install_engine("printf '%s\\n' \"$@\" > '" + (record / "args").string() + "'\n" +
                         "cp \"${10}\" '" + (record / "audio").string() + "'\n" + behaviour);
  }
  BridgeProcess bridge() const { return BridgeProcess(setup.options(), setup.environment()); }
};

json transcribe(BridgeProcess& bridge, const std::string& wav, const std::string& model,
                const std::string& lang) {
  return bridge.call("transcribe", json{{"wav", wav}, {"model", model}, {"lang", lang}});
}

TEST(Transcribe, RunsTheEngineOnTheDecodedAudioAndDeletesIt) {
  // The spaces around the phrase must be gone from the answer.
  TranscribeRig rig("echo ' Hola mundo '\n");
  BridgeProcess bridge = rig.bridge();
  std::string audio = "RIFF" + noise(3000, 4);
  EXPECT_EQ(transcribe(bridge, to_base64(audio), "base", "pt")["ok"], "Hola mundo");

  std::vector<std::string> args = lines_of(read_file(rig.record / "args"));
  ASSERT_EQ(args.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"-nt", "-np", "-l", "pt"}));
  EXPECT_EQ(args[4], "-t");
  EXPECT_GE(std::stoi(args[5]), 1);
  EXPECT_EQ(args[6], "-m");
  EXPECT_EQ(fs::path(args[7]), rig.setup.voz() / "ggml-base.bin");
  EXPECT_EQ(args[8], "-f");
  fs::path wav(args[9]);
  EXPECT_EQ(wav.parent_path(), rig.setup.temp());
  std::string name = wav.filename().string();
  EXPECT_EQ(name.rfind("tovira-dictado-", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), ".wav");
  // The prefix takes 15 characters and ".wav" 4, 19 together. For "tovira-dictado-42.wav", 21
  // long, this takes 2 characters from position 15: "42".
  std::string digits = name.substr(15, name.size() - 19);
  EXPECT_TRUE(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos);

  EXPECT_EQ(read_file(rig.record / "audio"), audio);
  EXPECT_TRUE(names_starting(rig.setup.temp(), "tovira-dictado-").empty());
}

TEST(Transcribe, ReadsTheEngineOutcome) {
  struct Case {
    const char* name;
    std::string behaviour;
    std::string lang;
    std::string lang_argument;
    json expected;  // {"ok": ...} or {"err": ...}
  };
  // In the two-line case the bracketed line is dropped, indentation and the carriage return are
  // trimmed, and the rest is joined with one space. On failure, standard error supplies the
  // message; standard output such as 'algo' is not reported.
  const std::vector<Case> cases = {
      {"marker only", "echo '[BLANK_AUDIO]'\n", "auto", "auto", {{"ok", ""}}},
      {"two lines, the second indented",
       "printf 'Hola\\n  mundo\\r\\n[ruido]\\n\\n'\n",
       "es-CO",
       "es",
       {{"ok", "Hola mundo"}}},
      {"failure with error lines",
       "echo 'cargando modelo' >&2; echo 'error: audio ilegible' >&2; exit 3\n",
       "english",
       "es",
       {{"err", "error: audio ilegible"}}},
      {"failure without error output",
       "echo 'algo'; exit 1\n",
       "",
       "",
       {{"err", "Falló el dictado"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranscribeRig rig(c.behaviour);
    BridgeProcess bridge = rig.bridge();
    json answer = transcribe(bridge, to_base64("RIFF"), "base", c.lang);
    // Without this key the whole object can be compared, which also proves that ok and err do not
    // come together.
    answer.erase("call");
    EXPECT_EQ(answer, c.expected);
    std::vector<std::string> args = lines_of(read_file(rig.record / "args"));
    ASSERT_EQ(args.size(), 10u);
    EXPECT_EQ(args[3], c.lang_argument);
    EXPECT_TRUE(names_starting(rig.setup.temp(), "tovira-dictado-").empty());
  }
}

TEST(Transcribe, ChecksComeBeforeAnyAudioIsWritten) {
  struct Case {
    const char* name;
    bool engine;
    bool model;
    std::string model_name;
    std::string wav;
    std::string error;
  };
  // The first three rows send "!!", which is not base64: getting their own error shows that those
  // checks run before decoding. In the last row, symbol 33 is the '!' at offset 4.
  const std::vector<Case> cases = {
      {"unknown model", true, true, "tiny", "!!", "Modelo de voz no válido"},
      {"no engine", false, true, "base", "!!", "Falta el motor de voz"},
      {"no model", true, false, "base", "!!", "Falta el modelo de voz"},
      {"not base64", true, true, "base", "UklG!kY=", "Invalid symbol 33, offset 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceSetup setup;
    if (c.engine) setup.install_engine("echo texto\n");
    if (c.model) write_file(setup.voz() / "ggml-base.bin", "modelo");
    BridgeProcess bridge(setup.options(), setup.environment());
    EXPECT_EQ(transcribe(bridge, c.wav, c.model_name, "es")["err"], c.error);
    EXPECT_TRUE(fs::is_empty(setup.temp()));
  }
}

TEST(Transcribe, AnEngineThatCannotStartGivesTheSystemTextAndLeavesNoAudio) {
  VoiceSetup setup;
  setup.install_engine();
  // The file is present but has no execute bit, so the failure comes from the system when the
  // engine is started, not from the check for a missing engine.
  fs::permissions(setup.voz() / "bin" / "whisper-cli",
                  fs::perms::owner_read | fs::perms::owner_write);
  write_file(setup.voz() / "ggml-small.bin", "modelo");
  BridgeProcess bridge(setup.options(), setup.environment());
  EXPECT_EQ(transcribe(bridge, to_base64("RIFF"), "small", "es")["err"],
            "Permission denied (os error 13)");
  EXPECT_TRUE(fs::is_empty(setup.temp()));
}

}  // namespace
}  // namespace tovira::test
