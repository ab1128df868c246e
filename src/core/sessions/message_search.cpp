#include "core/sessions/message_search.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"
#include "core/sessions/snippet.hpp"
#include "core/store/file_io.hpp"
#include "core/text/search_fold.hpp"
#include "core/text/unicode_text.hpp"
#include "platform/unique_fd.hpp"

namespace tovira {
namespace {

using platform::UniqueFd;

// The first window is small, for a common word; later ones are large, for a
// rare one, which reads every document.
constexpr std::size_t kFirstWindow = 64;
constexpr std::size_t kWindow = 256;
constexpr unsigned kReaders = 6;

struct Candidate {
  std::string id;
  double time = 0;
  std::filesystem::path file;
};

// Every session file, newest first: the index's time where it has a line,
// else the file's modification time.
std::vector<Candidate> newest_first(const SessionPaths& paths) {
  std::unordered_map<std::string, double> indexed;
  for (const json& entry : read_index(paths)) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    auto updated = entry.find("updated");
    if (id == entry.end() || !id->is_string()) continue;
    double time = updated != entry.end() && updated->is_number() ? updated->get<double>() : 0;
    indexed.emplace(id->get<std::string>(), time);
  }
  std::vector<Candidate> found;
  for (SessionFile& f : session_files(paths)) {
    auto known = indexed.find(f.id);
    double time = 0;
    if (known != indexed.end()) {
      time = known->second;
    } else {
      struct stat info {};
      if (::stat(f.file.c_str(), &info) == 0)
        time = static_cast<double>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1e6;
    }
    found.push_back({std::move(f.id), time, std::move(f.file)});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.time > b.time; });
  return found;
}

// Reads a regular file whole into the buffer; false when it cannot.
bool read_into(const std::filesystem::path& file, std::string& buffer) {
  // Not blocking: a pipe put where a document belongs is skipped, not
  // waited for.
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  buffer.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  buffer.resize(got);  // a file that shrank meanwhile is read as it is now
  return true;
}

bool contains(std::string_view haystack, std::string_view needle) {
  return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

// The longest part of the folded query that a stored document holds
// exactly as it is in the decoded text: no white space, quote, backslash or
// control character, which JSON may write as escapes. Empty when there is
// none.
std::string plain_piece(std::string_view folded) {
  std::string best, current;
  for (char c : folded) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || c == '"' || c == '\\') {
      if (current.size() > best.size()) best = current;
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  return current.size() > best.size() ? current : best;
}

// True when the JSON text writes a character of the kind plain_piece
// keeps as an escape ("\/", or "\u" past the control characters): then
// the raw text cannot rule the document out.
bool has_hiding_escape(std::string_view raw) {
  for (std::size_t at = raw.find('\\'); at != std::string_view::npos; at = raw.find('\\', at + 2)) {
    if (at + 1 >= raw.size()) return false;
    char kind = raw[at + 1];
    if (kind == '/') return true;
    if (kind == 'u' && (at + 5 >= raw.size() || raw[at + 2] != '0' || raw[at + 3] != '0' ||
                        (raw[at + 4] != '0' && raw[at + 4] != '1')))
      return true;
  }
  return false;
}

class MessageSearch {
 public:
  MessageSearch(const std::string& query, std::size_t limit, const std::atomic<bool>* cancel)
      : needle_(search_fold(trim_unicode_space(query))),
        piece_(plain_piece(needle_)),
        limit_(limit),
        cancel_(cancel) {}

  bool blank() const { return needle_.empty(); }
  void check_cancel() const {
    if (cancel_ && cancel_->load()) throw CommandError("Cancelado");
  }

  // The document's bytes when it may hold the query; nothing when it
  // cannot be read or plainly does not. Safe to call from several threads.
  std::optional<std::string> prefilter(const Candidate& session) const {
    // Each reading thread keeps its two buffers: a fresh one per document
    // would be mapped and unmapped by the allocator every time.
    thread_local std::string raw, folded;
    if (!read_into(session.file, raw)) return std::nullopt;
    if (piece_.empty() || has_hiding_escape(raw)) return raw;
    search_fold_words(raw, folded);
    if (!contains(folded, piece_)) return std::nullopt;
    return raw;
  }

  // False once the limit is passed.
  bool scan(const Candidate& session, const std::string& raw) {
    check_cancel();
    json doc = parse_outside_json(raw);
    if (doc.is_discarded() || !is_session_document(doc)) return true;
    const json& messages = doc["messages"];
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (!scan_message(session.id, doc, messages[i], i)) return false;
    }
    return true;
  }

  json answer() const { return {{"matches", matches_}, {"more", more_}}; }

 private:
  bool scan_message(const std::string& id, const json& doc, const json& message, std::size_t i) {
    auto role = message.find("role");
    auto content = message.find("content");
    if (role == message.end() || content == message.end() || !content->is_string()) return true;
    if (*role != "user" && *role != "assistant") return true;
    const std::string& text = content->get_ref<const std::string&>();
    if (!contains(search_fold(text), needle_)) return true;
    if (matches_.size() >= limit_) {
      more_ = true;
      return false;
    }
    FoldedText folded = search_fold_mapped(text);
    std::size_t at = folded.text.find(needle_);
    std::size_t last = at + needle_.size() - 1;
    Snippet snippet = make_snippet(text, folded.from[at], folded.to[last]);
    json entry = index_entry(id, doc);
    matches_.push_back({{"id", id},
                        {"title", entry["title"]},
                        {"updated", entry["updated"]},
                        {"index", i},
                        {"role", *role},
                        {"snippet", std::move(snippet.text)},
                        {"mark", {snippet.mark_begin, snippet.mark_end}}});
    return true;
  }

  std::string needle_;
  std::string piece_;
  std::size_t limit_;
  const std::atomic<bool>* cancel_;
  json matches_ = json::array();
  bool more_ = false;
};

}  // namespace

json search_messages(const SessionPaths& paths, const std::string& query, std::size_t limit,
                     const std::atomic<bool>* cancel) {
  MessageSearch search(query, std::min(limit, kMaxSearchMatches), cancel);
  if (search.blank()) throw CommandError("Escribe qué buscar");
  std::vector<Candidate> sessions = newest_first(paths);
  // Documents are read and ruled out a window at a time on several threads,
  // then the ones left are searched in order, so a common word stops after
  // the first window instead of reading every document.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kReaders);
  for (std::size_t first = 0; first < sessions.size();) {
    search.check_cancel();
    std::size_t count = std::min(first == 0 ? kFirstWindow : kWindow, sessions.size() - first);
    std::vector<std::optional<std::string>> raws(count);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t k; (k = next.fetch_add(1)) < count;)
        raws[k] = search.prefilter(sessions[first + k]);
    };
    std::vector<std::thread> readers;
    for (unsigned t = 1; t < threads; ++t) readers.emplace_back(work);
    work();
    for (std::thread& reader : readers) reader.join();
    for (std::size_t k = 0; k < count; ++k) {
      if (raws[k] && !search.scan(sessions[first + k], *raws[k])) return search.answer();
    }
    first += count;
  }
  return search.answer();
}

}  // namespace tovira
