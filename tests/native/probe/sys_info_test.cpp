/*
 * Compares the bridge tool's sys_info answer with sources the tests control or can ask themselves:
 * a fake nvidia-smi script for the card, and sysinfo() and nproc for memory and processors. The
 * fixture starts a new bridge for each reading, with PATH set to the bin folder alone, so a test
 * first arranges that folder and then reads. What the script prints and how it exits decide the
 * gpu member, while the other members come from the machine itself.
 */
#include <sys/sysinfo.h>

#include "platform/process.hpp"
#include "support/answers.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

// The bridge tool with only `bin` on its PATH, where a fake nvidia-smi
// may stand.
class SysInfoTest : public ::testing::Test {
 protected:
  json sys_info() {
    BridgeProcess bridge({}, {{"PATH", bin.string()}});
    return ok_value(bridge.call("sys_info"));
  }
  void fake_nvidia_smi(const std::string& body) { write_script(bin / "nvidia-smi", body); }

  TempDir tmp;
  std::filesystem::path bin = tmp / "bin";
};

TEST_F(SysInfoTest, ReadsTheCardFromNvidiaSmiCalledWithTheQueryArguments) {
  // The script saves its arguments one per line, so the file compared below also proves how they
  // were split. It then prints two cards, of which the reading must hold the first.
  fake_nvidia_smi("printf '%s\\n' \"$@\" > \"" + (tmp / "args").string() +
                  "\"\n"
                  "printf 'NVIDIA GeForce RTX 3060, 12288, 1043, 47\\nOtra, 1, 1, 1\\n'\n");
  json reading = sys_info();
  EXPECT_EQ(reading["gpu"], (json{{"name", "NVIDIA GeForce RTX 3060"},
                                  {"vram_total_mb", 12288},
                                  {"vram_used_mb", 1043},
                                  {"temp_c", 47}}));
  EXPECT_EQ(read_file(tmp / "args"),
            "--query-gpu=name,memory.total,memory.used,temperature.gpu\n"
            "--format=csv,noheader,nounits\n");

  // The shell's printf turns \377 into the byte 0xFF, which can't occur in UTF-8 and so couldn't
  // go into a JSON answer unrepaired.
  fake_nvidia_smi("printf 'RTX \\377, 8, 1, 2\\n'\n");
  EXPECT_EQ(sys_info()["gpu"]["name"], "RTX \uFFFD") << "a bad byte is replaced, not fatal";
}

TEST_F(SysInfoTest, NoCardWhenNvidiaSmiIsMissingFailsOrPrintsNonsense) {
  // Two of these scripts print a well-formed card before they exit with 9 or kill their own shell,
  // so good output doesn't count without a clean exit.
  const std::pair<const char*, const char*> cases[] = {
      {"missing", nullptr},
      {"fails", "echo 'T4, 8192, 1, 40'; echo 'NVIDIA-SMI has failed' >&2; exit 9\n"},
      {"killed", "echo 'T4, 8192, 1, 40'; kill -9 $$\n"},
      {"no memory", "echo 'Solo un nombre'\n"},
      {"not executable", nullptr},
  };
  for (const auto& [what, body] : cases) {
    // Emptying the folder keeps the script of one case from answering in the next.
    std::filesystem::remove_all(bin);
    std::filesystem::create_directories(bin);
    if (body) fake_nvidia_smi(body);
    if (std::string(what) == "not executable") write_file(bin / "nvidia-smi", "T4, 8192, 1, 40");
    json reading = sys_info();
    EXPECT_EQ(reading["gpu"], nullptr) << what;
    EXPECT_GT(reading["ram_total_mb"].get<std::uint64_t>(), 0u) << what;
  }
}

TEST_F(SysInfoTest, MeasuresTheMemoryAndProcessorsOfThisMachine) {
  json reading = sys_info();
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  // totalram counts units of mem_unit bytes, and the product is taken in 64 bits before the
  // division drops the remainder: 16000000000 units of one byte give 15258.
  std::uint64_t total_mb = std::uint64_t{info.totalram} * info.mem_unit / 1048576;
  EXPECT_EQ(reading["ram_total_mb"], total_mb);
  EXPECT_LE(reading["ram_free_mb"].get<std::uint64_t>(), total_mb);
  EXPECT_GT(reading["ram_free_mb"].get<std::uint64_t>(), 0u);

  // nproc counts the processors this process may use, as the reading must.
  platform::ProcessResult nproc = platform::run_program("nproc", {});
  ASSERT_EQ(nproc.exit_code, 0);
  EXPECT_EQ(reading["cores"], std::stoul(nproc.out));
}

}  // namespace
}  // namespace tovira::test
