#pragma once
#include <gtest/gtest.h>

#include "support/answers.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {

// A bridge tool whose configuration folder and default data directory live
// in a fresh temporary folder.
class StoreTest : public ::testing::Test {
 protected:
  json ok(const std::string& cmd, const json& args = json::object()) {
    return ok_value(bridge.call(cmd, args));
  }
  std::string err(const std::string& cmd, const json& args = json::object()) {
    return err_text(bridge.call(cmd, args));
  }

  TempDir tmp;
  std::filesystem::path config_dir = tmp / "config";
  std::filesystem::path data_dir = tmp / "datos";
  BridgeProcess bridge{{"--config-dir", config_dir.string(), "--default-data-dir",
                        data_dir.string(), "--temp-dir", tmp.path().string()}};
};

}  // namespace tovira::test
