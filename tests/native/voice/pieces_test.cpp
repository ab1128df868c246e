// The small pure pieces of dictation, each against a table of cases.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "core/host/base64.hpp"
#include "core/host/command_error.hpp"
#include "core/voice/engine_output.hpp"
#include "core/voice/engine_search.hpp"
#include "core/voice/sha256.hpp"
#include "core/voice/transcribe.hpp"
#include "platform/processor_features.hpp"
#include "support/temp_dir.hpp"

namespace tovira {
namespace {

TEST(Base64, DecodesStandardPaddedTextAndNamesTheFault) {
  struct Case {
    std::string text;
    std::string bytes;  // when error is empty
    std::string error;
  };
  // Errors give the symbol as its byte value: "-" is 45 and belongs to the URL alphabet, not this
  // one. In "TR==" one byte uses 8 of the 12 bits, and R leaves 0001 in the spare four, which must
  // be zero; the Q of "TQ==" leaves 0000.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"TWFu", "Man", ""},
      {"TWE=", "Ma", ""},
      {"TQ==", "M", ""},
      {"+/8=", "\xfb\xff", ""},
      {"TW-u", "", "Invalid symbol 45, offset 2."},
      {"TWFuTQ", "", "Invalid input length."},
      {"TQ=A", "", "Invalid symbol 65, offset 3."},
      {"T===", "", "Invalid padding."},
      {"TR==", "", "Invalid last symbol 82, offset 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(decode_base64(c.text), c.bytes);
    } else {
      try {
        decode_base64(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const CommandError& e) {
        EXPECT_EQ(std::string(e.what()), c.error);
      }
    }
  }
}

TEST(EngineCall, LanguageAndThreads) {
  // Short codes of plain letters pass unchanged, as does the empty text. A hyphen, a digit, a
  // letter outside ASCII or a word as long as "english" falls back to "es".
  const std::vector<std::pair<std::string, std::string>> languages = {
      {"en", "en"},    {"auto", "auto"},  {"Catal", "Catal"}, {"", ""},
      {"es-CO", "es"}, {"english", "es"}, {"ñ", "es"},        {"e1", "es"}};
  for (const auto& [given, chosen] : languages) EXPECT_EQ(choose_language(given), chosen) << given;

  // Two processors are left free, so 12 give 10, but at least one thread remains: for 1, an
  // unsigned 1 - 2 would wrap to a huge number. An unknown count gives 4.
  const std::vector<std::pair<std::optional<unsigned>, unsigned>> threads = {
      {1u, 1u}, {2u, 1u}, {3u, 1u}, {4u, 2u}, {12u, 10u}, {std::nullopt, 4u}};
  for (const auto& [processors, expected] : threads) {
    EXPECT_EQ(engine_threads(processors), expected) << processors.value_or(0);
  }
}

TEST(EngineOutput, TranscriptAndFailureLines) {
  struct Case {
    std::string out;
    std::string transcript;
  };
  // Lines are trimmed, joined with one space, and dropped when they begin with "[" after trimming,
  // closed bracket or not. A last line without a newline still counts. The split literals keep the
  // "a" out of the hex escape.
  const std::vector<Case> transcripts = {
      {"", ""},
      {"\n", ""},
      {"uno\r\ndos\r\n", "uno dos"},
      {"\xE3\x80\x80 hola\xC2\xA0\n", "hola"},  // ideographic and no-break spaces
      {std::string("ma\xF1") + "ana\n", std::string("ma\xEF\xBF\xBD") + "ana"},  // bad byte
      {"  [00:00] marca\n[x\nfin", "fin"},
  };
  for (const Case& c : transcripts) EXPECT_EQ(transcript_from_output(c.out), c.transcript) << c.out;

  // The last line that isn't blank is the message, with its carriage return removed; with no such
  // line a fixed text stands in.
  EXPECT_EQ(failure_from_errors("a\r\nb\r\n"), "b");
  EXPECT_EQ(failure_from_errors("a\nb"), "b");
  EXPECT_EQ(failure_from_errors("fallo\n\n  \n"), "fallo");
  EXPECT_EQ(failure_from_errors(""), "Falló el dictado");
}

TEST(Sha256, MatchesKnownDigestsWhenFedInPieces) {
  Sha256 empty;
  EXPECT_EQ(empty.hex_digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 pieces;
  // The pieces add up to "abc", and the empty one in the middle must change nothing.
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  std::string abc = pieces.hex_digest();
  EXPECT_EQ(abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Digests compare without regard to letter case, but one that lacks a character doesn't match.
  EXPECT_TRUE(same_digest(abc, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  EXPECT_FALSE(same_digest(abc, abc.substr(1)));
}

TEST(EngineSearch, FindsOnlyAFileNamedLikeTheEngineAtAnyDepth) {
  test::TempDir dir;
  std::filesystem::path bin = dir / "bin";
  EXPECT_FALSE(find_engine_below(bin).has_value());                // no bin yet
  // Near misses come first: a folder with the right name, the name with an extension, and a longer
  // name. The search must pass over these and still go down to the file two folders below, whose
  // name differs in case alone.
  std::filesystem::create_directories(bin / "x" / "whisper-cli");  // a folder of that name
  test::write_file(bin / "whisper-cli.exe", "");
  test::write_file(bin / "y" / "whisper-clip", "");
  EXPECT_FALSE(find_engine_below(bin).has_value());
  test::write_file(bin / "y" / "z" / "WHISPER-cli", "");
  EXPECT_EQ(find_engine_below(bin), bin / "y" / "z" / "WHISPER-cli");
}

// The speech folder's engine first, then the one installed with Tovira
// (lib/tovira from the program's folder or up to three folders above it),
// then PATH; a bundled file that cannot run is passed over.
TEST(EngineSearch, PrefersTheSpeechFolderThenTheProgramsOwnThenPath) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  fs::path prefix = dir / "usr";
  fs::path bundled = prefix / "lib" / "tovira" / "whisper-cli";
  fs::path voz = dir / "voz";
  test::write_script(bundled, "exit 0\n");
  struct Case {
    fs::path program_dir;
    std::optional<fs::path> found;
  };
  const std::vector<Case> cases = {
      {prefix / "bin", bundled},             // installed: <prefix>/bin/tovira
      {prefix, bundled},                     // a build folder's own tools
      {prefix / "src" / "app", bundled},     // a build folder's window app
      {prefix / "a" / "b" / "c", bundled},   // three folders up
      {prefix / "a" / "b" / "c" / "d", {}},  // too far
      {{}, {}},                              // no program folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program_dir.string());
    EXPECT_EQ(find_bundled_engine(c.program_dir, false), c.found);
  }
  // The speech folder's engine wins over the bundled one.
  test::write_file(voz / "bin" / "whisper-cli", "");
  EXPECT_EQ(locate_engine(voz, prefix / "bin"), voz / "bin" / "whisper-cli");
  fs::remove_all(voz / "bin");
  EXPECT_EQ(locate_engine(voz, prefix / "bin"), bundled);
  fs::permissions(bundled, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(find_bundled_engine(prefix / "bin", false), std::nullopt);
}

// The x86-64-v3 build is taken only on a processor that runs it and only
// when it can run; otherwise the baseline beside it.
TEST(EngineSearch, PicksTheFastBuildOnlyWhereTheProcessorRunsIt) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  fs::path engines = dir / "usr" / "lib" / "tovira";
  fs::path baseline = engines / "whisper-cli";
  fs::path fast = engines / "x86-64-v3" / "whisper-cli";
  fs::path program_dir = dir / "usr" / "bin";
  test::write_script(baseline, "exit 0\n");
  EXPECT_EQ(find_bundled_engine(program_dir, true), baseline);  // no fast build
  test::write_script(fast, "exit 0\n");
  EXPECT_EQ(find_bundled_engine(program_dir, true), fast);
  EXPECT_EQ(find_bundled_engine(program_dir, false), baseline);
  fs::permissions(fast, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(find_bundled_engine(program_dir, true), baseline);  // cannot run
}

// The processor check agrees with the features the system reports.
TEST(EngineSearch, ProcessorCheckAgreesWithTheSystemsFeatureList) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind("flags", 0) != 0) {
  }
  if (line.empty()) GTEST_SKIP() << "no feature list in /proc/cpuinfo";
  std::istringstream words(line.substr(line.find(':') + 1));
  std::set<std::string> flags{std::istream_iterator<std::string>(words), {}};
  bool listed = true;
  for (const char* flag : {"sse4_2", "avx", "avx2", "fma", "f16c", "bmi2"}) {
    listed = listed && flags.count(flag) == 1;
  }
  EXPECT_EQ(platform::runs_x86_64_v3(), listed);
}

}  // namespace
}  // namespace tovira
