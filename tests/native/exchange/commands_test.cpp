// conv_import and conv_export as the page calls them: through the bridge
// tool, with the files chosen in its scripted dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/exchange/messages.hpp"
#include "support/answers.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

std::filesystem::path fixture(const std::string& name) {
  return std::filesystem::path(TOVIRA_SOURCE_DIR) / "tests/shared/import" / name;
}

// A bridge whose data directory is fresh and whose dialogs answer `answers`.
struct Bridged {
  Bridged(const TempDir& tmp, const std::string& name, const json& answers)
      : data(tmp / name), bridge(options(tmp, name, answers)) {}
  static std::vector<std::string> options(const TempDir& tmp, const std::string& name,
                                          const json& answers) {
    write_file(tmp / (name + ".answers"), answers.dump());
    return {"--config-dir",       (tmp / (name + "-config")).string(),
            "--default-data-dir", (tmp / name).string(),
            "--dialog-answers",   (tmp / (name + ".answers")).string()};
  }
  json import() { return bridge.call("conv_import", {{"title", "Importar conversaciones"}}); }
  std::vector<json> stored() {
    std::vector<json> out;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(data / "sesiones", ec))
      out.push_back(json::parse(read_file(entry.path())));
    return out;
  }
  std::filesystem::path data;
  BridgeProcess bridge;
};

json without_id(json doc) {
  doc.erase("id");
  return doc;
}

TEST(ExchangeCommands, ImportStoresNewSessionsOnceAndAnswersTheirEntries) {
  TempDir tmp;
  std::string file = fixture("chatgpt_conversations.json").string();
  Bridged app(tmp, "datos", json::array({file, file, nullptr}));
  json first = ok_value(app.import());
  ASSERT_EQ(first["imported"].size(), 2u);
  EXPECT_EQ(first["known"], json::array());
  EXPECT_EQ(first["imported"][0]["title"], "Receta de arepas");
  EXPECT_EQ(first["imported"][0]["updated"], 1735736400500);
  EXPECT_EQ(first["imported"][1]["model"], "ChatGPT");
  std::vector<json> docs = app.stored();
  ASSERT_EQ(docs.size(), 2u);
  for (const json& doc : docs) {
    std::string id = doc["id"];
    EXPECT_TRUE(std::filesystem::exists(app.data / "sesiones" / (id + ".json")));
    EXPECT_TRUE(doc["source"].get<std::string>().starts_with("chatgpt:"));
  }
  // The same file again: nothing new, and the entries of what is there, so
  // a list that lost them gets them back.
  json again = ok_value(app.import());
  EXPECT_EQ(again["imported"], json::array());
  EXPECT_EQ(again["known"].size(), 2u);
  EXPECT_EQ(app.stored().size(), 2u);
  EXPECT_EQ(ok_value(app.import()), nullptr);  // cancelled
  EXPECT_FALSE(std::filesystem::exists(app.data / "indice.json"));
}

TEST(ExchangeCommands, BadFilesWriteNothing) {
  TempDir tmp;
  // One good conversation before a broken one: the file is refused whole.
  json list = json::parse(read_file(fixture("chatgpt_conversations.json")));
  list[1]["mapping"]["m-1"]["parent"] = "no-existe";
  write_file(tmp / "roto.json", list.dump());
  write_file(tmp / "texto.json", "hola");
  // A file over the limit is refused by its size, before it is read.
  {
    std::FILE* big = std::fopen((tmp / "enorme.json").c_str(), "w");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(::ftruncate(fileno(big), 500ll * 1024 * 1024), 0);
    std::fclose(big);
  }
  Bridged app(tmp, "datos",
              json::array({(tmp / "roto.json").string(), (tmp / "texto.json").string(),
                           (tmp / "enorme.json").string(), (tmp / "falta.json").string()}));
  EXPECT_EQ(err_text(app.import()), std::string(exchange::kBrokenLinksBefore) + "Plan de viaje" +
                                        exchange::kBrokenLinksAfter);
  EXPECT_EQ(err_text(app.import()), exchange::kNotJson);
  EXPECT_EQ(err_text(app.import()), exchange::kTooLarge);
  EXPECT_EQ(err_text(app.import()), exchange::kUnreadable);
  EXPECT_TRUE(app.stored().empty());
}

TEST(ExchangeCommands, BothFormatsRoundTripThroughTheExport) {
  TempDir tmp;
  std::string out1 = (tmp / "todo.json").string();
  std::string out2 = (tmp / "otra-vez.json").string();
  std::string one = (tmp / "una.json").string();
  Bridged app(tmp, "datos",
              json::array({fixture("chatgpt_conversations.json").string(),
                           fixture("tovira_export.json").string(), out1, one, nullptr}));
  ASSERT_EQ(ok_value(app.import())["imported"].size(), 2u);
  json tovira = ok_value(app.import());
  ASSERT_EQ(tovira["imported"].size(), 2u);
  EXPECT_EQ(ok_value(app.bridge.call("conv_export", {{"name", "Tovira.json"}})), out1);
  json exported = json::parse(read_file(out1));
  EXPECT_EQ(exported["tovira"], "conversaciones");
  EXPECT_EQ(exported["version"], 1);
  // Every stored session, newest first, exactly as stored.
  std::vector<json> stored = app.stored();
  std::sort(stored.begin(), stored.end(),
            [](const json& a, const json& b) { return a["updated"] > b["updated"]; });
  EXPECT_EQ(exported["conversations"], json(stored));
  // Tovira's own conversations came back as they were, id and source aside.
  json original = json::parse(read_file(fixture("tovira_export.json")));
  for (const json& conv : original["conversations"]) {
    auto same = std::find_if(stored.begin(), stored.end(), [&](const json& doc) {
      return doc["source"] == "tovira:" + conv["id"].get<std::string>();
    });
    ASSERT_NE(same, stored.end());
    json back = without_id(*same);
    back.erase("source");
    EXPECT_EQ(back, without_id(conv));
  }
  // One session by id.
  std::string id = tovira["imported"][0]["id"];
  EXPECT_EQ(ok_value(app.bridge.call("conv_export", {{"name", "x.json"}, {"ids", {id}}})), one);
  EXPECT_EQ(json::parse(read_file(one))["conversations"].size(), 1u);
  EXPECT_EQ(json::parse(read_file(one))["conversations"][0]["id"], id);
  EXPECT_EQ(ok_value(app.bridge.call("conv_export", {{"name", "x.json"}})), nullptr);
  // A session no longer stored is said so before any dialog opens.
  EXPECT_EQ(err_text(app.bridge.call("conv_export", {{"name", "x.json"}, {"ids", {"no-esta"}}})),
            exchange::kNoSuchSession);

  // The export imported elsewhere gives the same conversations again; the
  // same export a second time there adds nothing.
  Bridged other(tmp, "otros", json::array({out1, out1, out2}));
  EXPECT_EQ(ok_value(other.import())["imported"].size(), 4u);
  EXPECT_EQ(ok_value(other.import())["known"].size(), 4u);
  ok_value(other.bridge.call("conv_export", {{"name", "Tovira.json"}}));
  json again = json::parse(read_file(out2));
  ASSERT_EQ(again["conversations"].size(), 4u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(without_id(again["conversations"][i]), without_id(exported["conversations"][i]));
  // Importing its own export changes nothing where it came from.
  Bridged home(tmp, "datos", json::array({out1}));
  EXPECT_EQ(ok_value(home.import())["imported"], json::array());
}

}  // namespace
}  // namespace tovira::test
