/*
 * Exercises the trash for stored sessions in two ways: by calling its functions on a data
 * directory, and by sending commands to bridge processes that are killed partway. Each test starts
 * from the same three sessions and their index. The kill tests send commands without waiting for
 * answers, kill the process, then start a second bridge on the same folders and compare its lists
 * with the files on disk. What one round leaves there is the next round's starting state.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/sessions/trash.hpp"
#include "native/sessions/sessions_fixture.hpp"
#include "support/answers.hpp"
#include "support/bridge_process.hpp"

namespace tovira::test {
namespace {

using namespace std::chrono_literals;

class TrashTest : public SessionsTest {
 protected:
  // Sessions a, b and c get the times 300, 200 and 100, so the index is written newest first.
  void SetUp() override {
    json index = json::array();
    for (int i = 0; i < 3; ++i) {
      std::string id = std::string(1, static_cast<char>('a' + i));
      store(id, session_doc(id, 300 - 100 * i, {"hola " + id, "adiós"}));
      index.push_back({{"id", id},
                       {"title", "Título " + id},
                       {"model", "llama3.2"},
                       {"updated", 300 - 100 * i}});
    }
    store_index(index);
  }

  std::unique_ptr<BridgeProcess> start_bridge() {
    return std::make_unique<BridgeProcess>(
        std::vector<std::string>{"--config-dir", (tmp / "config").string(), "--default-data-dir",
                                 data_dir.string(), "--temp-dir", tmp.path().string()});
  }

  // Keeps order and repeats, so comparing the result also checks sorting.
  static std::vector<std::string> ids(const json& list) {
    std::vector<std::string> out;
    for (const json& entry : list) out.push_back(entry["id"]);
    return out;
  }

  std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist yields an empty set instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec))
      out.insert(entry.path().filename().string());
    return out;
  }
};

TEST_F(TrashTest, DeleteRestoreForgetEmptyAndPrune) {
  // The last argument is the deletion time: it comes back as "deleted" and starts the file's name
  // in the trash.
  EXPECT_EQ(trash_session(paths, "b", 5000), json({{"deleted", 5000}}));
  EXPECT_EQ(files_in(data_dir / "sesiones"), (std::set<std::string>{"a.json", "c.json"}));
  EXPECT_EQ(files_in(data_dir / "papelera"), std::set<std::string>{"5000-b.json"});
  EXPECT_EQ(ids(read_index(paths)), (std::vector<std::string>{"a", "c"}));
  trash_session(paths, "a", 6000);
  json listed = list_trash(paths);
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(listed[1], json({{"id", "b"},
                             {"title", "Título b"},
                             {"model", "llama3.2"},
                             {"updated", 200},
                             {"deleted", 5000}}));

  // Back in the index by its time, between the newer and the older one.
  trash_session(paths, "c", 7000);
  restore_session(paths, "a");
  EXPECT_EQ(restore_session(paths, "b"),
            json({{"id", "b"}, {"title", "Título b"}, {"model", "llama3.2"}, {"updated", 200}}));
  EXPECT_EQ(ids(read_index(paths)), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ids(list_trash(paths)), std::vector<std::string>{"c"});
  EXPECT_THROW(restore_session(paths, "b"), std::exception);
  EXPECT_THROW(trash_session(paths, "zz", 1), std::exception);
  // From the sessions folder this id leads to indice.json, which exists, so a check for a missing
  // file alone would not reject it.
  EXPECT_THROW(trash_session(paths, "../indice", 1), std::exception);

  forget_session(paths, "c");
  EXPECT_EQ(list_trash(paths), json::array());
  trash_session(paths, "a", 8000);
  trash_session(paths, "b", 9000);
  // The limit is exclusive: a, deleted at 8000, stays at an age of exactly kTrashKeepMs and goes
  // one millisecond later, while b, from 9000, stays.
  EXPECT_EQ(prune_trash(paths, 8000 + kTrashKeepMs), 0u);
  EXPECT_EQ(prune_trash(paths, 8001 + kTrashKeepMs), 1u);
  EXPECT_EQ(ids(list_trash(paths)), std::vector<std::string>{"b"});
  // An unreadable document is still listed, after b because 99 is older than 9000, and is counted
  // when the trash is emptied.
  write_file(data_dir / "papelera" / "99-roto.json", "{");
  EXPECT_EQ(list_trash(paths)[1]["title"], "Sin título");
  EXPECT_EQ(empty_trash(paths), 2u);
  EXPECT_EQ(files_in(data_dir / "papelera"), std::set<std::string>{});
}

TEST_F(TrashTest, TheIndexListedIsSettledWithTheDocuments) {
  // A document moved to the trash while its line stayed, a restored one
  // without a line, and a stale line of a document deleted elsewhere.
  fs::create_directories(data_dir / "papelera");
  fs::rename(data_dir / "sesiones" / "b.json", data_dir / "papelera" / "1-b.json");
  store("d", session_doc("d", 250, {"volvió"}));
  // With no messages it stays unlisted, though its time of 999 would put it first.
  store("vacia", session_doc("vacia", 999, json::array()));
  write_file(data_dir / "sesiones" / "rota.json", "{");
  json stored = read_index(paths);
  stored.push_back({{"id", "fuera"}, {"title", "Borrada afuera"}});
  store_index(stored);
  // The line of b goes because its document is in the trash, and d enters at 250 between a and c.
  // The line of fuera, with a document in neither folder, is kept at the end.
  EXPECT_EQ(ids(session_index(paths)), (std::vector<std::string>{"a", "d", "c", "fuera"}));
  // Nothing is written.
  EXPECT_EQ(read_index(paths), stored);
  // A damaged index is made from the documents, newest first.
  write_file(data_dir / "indice.json", "[{\"id\":");
  EXPECT_EQ(ids(session_index(paths)), (std::vector<std::string>{"a", "d", "c"}));
}

// Kills the bridge while the index write after a move waits: a pipe stands
// where the index's temporary file goes, so writing it blocks until the
// kill. Then a new bridge must list what the disk holds.
TEST_F(TrashTest, AKillBetweenTheMoveAndTheIndexLeavesAConsistentList) {
  struct Case {
    std::string command;
    // Empty for a deletion, which is noticed by b.json leaving the sessions folder.
    std::string moved_to;  // the file that appears when the move is done
    std::vector<std::string> listed, trashed;
  };
  trash_session(paths, "c", 1000);
  // The order matters: the second case expects b still in the trash from the first.
  const Case cases[] = {
      {"sessions_trash", "", {"a"}, {"b", "c"}},
      {"sessions_restore", "sesiones/c.json", {"a", "c"}, {"b"}},
  };
  for (const Case& c : cases) {
    fs::path pipe = data_dir / "indice.tmp";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto bridge = start_bridge();
    std::string id = c.command == "sessions_trash" ? "b" : "c";
    bridge->send(c.command, {{"id", id}});
    auto moved = [&] {
      if (c.moved_to.empty()) return !fs::exists(data_dir / "sesiones" / "b.json");
      return fs::exists(data_dir / c.moved_to);
    };
    // Waits up to 2 seconds, 400 polls of 5 ms.
    for (int i = 0; i < 400 && !moved(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(moved()) << c.command;
    std::this_thread::sleep_for(50ms);
    bridge->kill_now();
    std::string stale = read_file(data_dir / "indice.json");
    // The pipe must go before the next bridge starts, or an index write there would block too, and
    // the next mkfifo would fail.
    fs::remove(pipe);
    auto after = start_bridge();
    EXPECT_EQ(ids(ok_value(after->call("sessions_index"))), c.listed) << c.command;
    EXPECT_EQ(ids(ok_value(after->call("trash_list"))), c.trashed) << c.command;
    EXPECT_EQ(read_file(data_dir / "indice.json"), stale) << "the index was never rewritten";
  }
}

// Deletes and restores in a stream, killed at a random moment each round:
// every session is in exactly one place and listed exactly when it is among
// the sessions.
TEST_F(TrashTest, RandomKillsDuringDeletesAndRestoresNeverLoseASession) {
  // A fixed seed repeats the same commands and delays, though where each kill lands still depends
  // on scheduling.
  std::mt19937 random(7);
  const std::set<std::string> all{"a", "b", "c"};
  for (int round = 0; round < 12; ++round) {
    auto bridge = start_bridge();
    for (int k = 0; k < 30; ++k) {
      std::string id(1, static_cast<char>('a' + random() % 3));
      bridge->send(random() % 2 ? "sessions_trash" : "sessions_restore", {{"id", id}});
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 8000));
    bridge->kill_now();
    auto after = start_bridge();
    std::set<std::string> present, trashed, listed;
    // Other names, such as a temporary file left by a kill, are not counted as sessions.
    for (const std::string& f : files_in(data_dir / "sesiones"))
      if (f.size() > 5 && f.ends_with(".json")) present.insert(f.substr(0, f.size() - 5));
    for (const std::string& id : ids(ok_value(after->call("trash_list")))) {
      EXPECT_TRUE(trashed.insert(id).second) << "trashed twice: " << id;
    }
    for (const std::string& id : ids(ok_value(after->call("sessions_index")))) listed.insert(id);
    EXPECT_EQ(listed, present) << round;
    // Each count is 0 or 1, so equal counts mean the session is lost (0 and 0) or in both places
    // (1 and 1).
    for (const std::string& id : all)
      EXPECT_NE(present.count(id), trashed.count(id)) << id << " in round " << round;
  }
}

}  // namespace
}  // namespace tovira::test
