// Reading files of conversations: Tovira's own export and ChatGPT's
// conversations.json, and every way a file can be refused whole.
#include <gtest/gtest.h>

#include "core/exchange/messages.hpp"
#include "core/exchange/parse.hpp"
#include "core/host/command_error.hpp"
#include "support/nested_json.hpp"
#include "support/temp_dir.hpp"

namespace tovira::test {
namespace {

using exchange::parse_import;

// The path starts at TOVIRA_SOURCE_DIR, a string fixed when the tests are built, so the fixtures
// are read from the source tree and need no copying next to the test program.
std::string fixture(const std::string& name) {
  return read_file(std::filesystem::path(TOVIRA_SOURCE_DIR) / "tests/shared/import" / name);
}

// Turns the outcome of an import into one string, so that a table row can compare it with a single
// expected message.
std::string refusal(const std::string& text) {
  // Only a CommandError counts as a refusal. Another kind of exception leaves this function and
  // fails the whole test, ending the table at that row.
  try {
    parse_import(text);
  } catch (const CommandError& e) {
    return e.what();
  }
  // Differs from the expected messages, so a file that is wrongly accepted fails its row and the
  // output says why.
  return "(accepted)";
}

// One conversation of a user question and its reply, with the mapping's
// parent links given as (node, parent) pairs.
std::string linked(const std::vector<std::pair<std::string, std::string>>& links,
                   const std::string& current) {
  // Starts as an object rather than null, so a mapping without links would still be written as {}.
  json mapping = json::object();
  for (const auto& [id, parent] : links) {
    // An empty parent string becomes JSON null, which marks a root. The children lists stay empty
    // even where another node names this one as parent, so the parent links alone describe the
    // tree.
    mapping[id] = {{"id", id},
                   {"parent", parent.empty() ? json() : json(parent)},
                   {"children", json::array()},
                   {"message",
                    {{"author", {{"role", "user"}}},
                     {"content", {{"content_type", "text"}, {"parts", {"hola " + id}}}}}}};
  }
  // The title must stay "Enlaces": the refusal for broken links quotes it, and the expected text
  // in the table below is put together with the same word.
  json conv = {{"title", "Enlaces"}, {"mapping", mapping}, {"current_node", current}};
  return json::array({conv}).dump();
}

TEST(ImportParse, EveryBadFileIsRefusedWithItsOwnMessage) {
  // The message is two constants with the conversation's title between them, so this also checks
  // that the refusal names the conversation at fault.
  const std::string broken =
      std::string(exchange::kBrokenLinksBefore) + "Enlaces" + exchange::kBrokenLinksAfter;
  // The links here are sound: "a" is both the root and the current node. What remains after the
  // system message is dropped is nothing, hence the same refusal as for an empty list.
  const std::string only_system = R"([{"title":"x","mapping":{"a":{"parent":null,"message":
      {"author":{"role":"system"},"content":{"content_type":"text","parts":["s"]}}}},
      "current_node":"a"}])";
  struct Case {
    std::string name, text, message;
  };
  // Text nested past the depth limit gets the same message as text that is not JSON. In the broken
  // link rows, "a cycle" goes from a to b and back to a, and "a missing parent" goes from b to
  // "fantasma", which is not in the mapping, even though r is a good root. In "no root at all" the
  // current node "nada" does not exist either, and a and b only name each other, so there is no
  // root to start from instead.
  const std::vector<Case> table = {
      {"not JSON", "esto no es JSON", exchange::kNotJson},
      {"cut short", R"([{"title":"a","mapping":{)", exchange::kNotJson},
      {"deeper than the limit", nested_json(600), exchange::kNotJson},
      {"deeper than the limit, as objects", nested_json(600, true), exchange::kNotJson},
      {"another shape", R"({"usuarios":[1,2]})", exchange::kWrongShape},
      {"a list of something else", R"([{"title":"sin mapping"}])", exchange::kWrongShape},
      {"a number", "42", exchange::kWrongShape},
      {"an empty list", "[]", exchange::kNothingFound},
      {"nothing but system messages", only_system, exchange::kNothingFound},
      {"mapping not an object", R"([{"title":"x","mapping":[]}])", exchange::kDamagedConversation},
      {"a cycle", linked({{"a", "b"}, {"b", "a"}}, "a"), broken},
      {"a node its own parent", linked({{"a", "a"}}, "a"), broken},
      {"a missing parent", linked({{"r", ""}, {"b", "fantasma"}}, "b"), broken},
      {"no root at all", linked({{"a", "b"}, {"b", "a"}}, "nada"), broken},
      {"Tovira's export with a damaged conversation",
       R"({"tovira":"conversaciones","version":1,"conversations":[{"messages":[1]}]})",
       exchange::kDamagedConversation},
      {"Tovira's export with a title of another type",
       R"({"tovira":"conversaciones","conversations":[{"title":5,"messages":[]}]})",
       exchange::kDamagedConversation},
  };
  // EXPECT_EQ lets the remaining rows run after a failure, and the row's name tells which one it
  // was.
  for (const Case& c : table) EXPECT_EQ(refusal(c.text), c.message) << c.name;
}

TEST(ImportParse, ChatGptFollowsTheShownBranchAndKeepsWhatThePersonSaw) {
  std::vector<exchange::Incoming> got = parse_import(fixture("chatgpt_conversations.json"));
  // Has to stop the test on failure, because both elements are indexed below.
  ASSERT_EQ(got.size(), 2u);
  // The full shape of an imported question, with its empty images and files lists. Documents are
  // compared whole, so a missing or additional member fails the test too.
  auto user = [](const std::string& text) {
    return json{
        {"role", "user"}, {"content", text}, {"images", json::array()}, {"files", json::array()}};
  };
  // Each reply carries its own model, which may differ from the conversation's: the first answer
  // below is from gpt-4o while the document says gpt-4o-mini.
  auto reply = [](const std::string& text, const std::string& model) {
    return json{{"role", "assistant"}, {"content", text}, {"model", model}, {"thinking", ""}};
  };
  EXPECT_EQ(got[0].source, "chatgpt:0b6c3a51-0000-4000-8000-000000000001");
  // The hidden system and profile messages, the older branch of the first
  // answer, the tool call and its output and the empty reply are left out.
  EXPECT_EQ(got[0].doc,
            json({{"title", "Receta de arepas"},
                  {"model", "gpt-4o-mini"},
                  {"created", 1735732800250},
                  {"updated", 1735736400500},
                  {"cut", 0},
                  {"summary", ""},
                  {"ctx", {{"prompt", 0}, {"eval", 0}}},
                  {"source", got[0].source},
                  {"messages",
                   {user("[imagen]\n\n¿Cómo hago arepas como las de la foto?"),
                    reply("Mezcla harina de maíz precocida, agua y sal.\n\n**Amasa** hasta que no "
                          "se pegue.",
                          "gpt-4o"),
                    user("¿Cuántas salen con 500 g?"),
                    reply("Unas seis arepas medianas.", "gpt-4o-mini"), user("Gracias 🙌")}}}));
  EXPECT_EQ(got[1].source, "chatgpt:0b6c3a51-0000-4000-8000-000000000002");
  EXPECT_EQ(got[1].doc["model"], "ChatGPT");
  EXPECT_EQ(got[1].doc["created"], 1704110400000);
  // Comparing the whole list also proves that no further message slipped in.
  EXPECT_EQ(got[1].doc["messages"],
            json({user("Tres días en Cartagena: ¿qué veo?"),
                  reply("Día 1: la ciudad amurallada.\n\nDía 2: las islas.", "ChatGPT")}));
}

// Two versions of a question hang from the same root and no current_node says which was shown. The
// one listed last among the root's children, b, has to win.
TEST(ImportParse, WithoutACurrentNodeTheNewestAnswerIsFollowed) {
  // The root has no message and so adds nothing to the result. The nodes have no "id" member and
  // the two leaves no "children", which the import must accept.
  json mapping = {
      {"r", {{"parent", nullptr}, {"children", {"a", "b"}}}},
      {"a",
       {{"parent", "r"},
        {"message",
         {{"author", {{"role", "user"}}}, {"content", {{"parts", {"primera pregunta"}}}}}}}},
      {"b",
       {{"parent", "r"},
        {"message",
         {{"author", {{"role", "user"}}}, {"content", {{"parts", {"pregunta editada"}}}}}}}}};
  auto got = parse_import(json::array({{{"mapping", mapping}}}).dump());
  ASSERT_EQ(got.size(), 1u);
  // The conversation was given without a title, so it gets this one.
  EXPECT_EQ(got[0].doc["title"], "Sin título");
  EXPECT_EQ(got[0].doc["messages"][0]["content"], "pregunta editada");
  // A single message shows that one branch was followed, not both joined together.
  ASSERT_EQ(got[0].doc["messages"].size(), 1u);
}

TEST(ImportParse, ToviraExportComesBackWholeKnownByItsFirstSource) {
  std::vector<exchange::Incoming> got = parse_import(fixture("tovira_export.json"));
  json bundle = json::parse(fixture("tovira_export.json"));
  ASSERT_EQ(got.size(), 2u);
  // Results are matched to the bundle by position, so the import must also keep the order of the
  // conversations.
  for (size_t i = 0; i < got.size(); ++i) {
    json original = bundle["conversations"][i];
    // The id has to be read before it is erased below. It lives on only inside the source: an id
    // of "x" would give "tovira:x".
    EXPECT_EQ(got[i].source, "tovira:" + original["id"].get<std::string>());
    // Moving the id into the source is the only change allowed; after these two edits the rest
    // must match member for member.
    original.erase("id");
    original["source"] = got[i].source;
    EXPECT_EQ(got[i].doc, original);
  }
  // A conversation imported before keeps the source it came with.
  bundle["conversations"][0]["source"] = "chatgpt:abc";
  // The id is still in the bundle, so this shows that an existing source takes precedence over one
  // made from the id.
  EXPECT_EQ(parse_import(bundle.dump())[0].source, "chatgpt:abc");
}

}  // namespace
}  // namespace tovira::test
