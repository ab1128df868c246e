// What people wrote, folded for a search and cut into a snippet around a
// match: stored messages are any text at all.
#include <algorithm>
#include <string>

#include "core/sessions/snippet.hpp"
#include "core/text/search_fold.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::fuzz::check;

// Every folded byte comes from a span of whole characters, in order.
void check_spans(const tovira::FoldedText& folded, std::string_view text) {
  check(folded.from.size() == folded.text.size() && folded.to.size() == folded.text.size(),
        "a span per folded byte");
  for (std::size_t k = 0; k < folded.text.size(); ++k) {
    check(folded.from[k] < folded.to[k] && folded.to[k] <= text.size(), "span inside the text");
    if (k > 0) check(folded.from[k - 1] <= folded.from[k], "spans in order");
  }
}

// The text without its white space (the folded texts are valid UTF-8).
std::string without_space(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = std::max<std::size_t>(1, tovira::utf8_sequence_length(text.substr(i)));
    std::string_view one = text.substr(i, length);
    if (tovira::trim_unicode_space(one).size() == one.size()) out.append(one);
    i += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = tovira::fuzz::as_text(data, size);
  tovira::FoldedText folded = tovira::search_fold_mapped(bytes);
  check(folded.text == tovira::search_fold(bytes), "the two foldings differ");
  std::string words;
  tovira::search_fold_words(bytes, words);
  check(without_space(words) == without_space(folded.text),
        "the words fold otherwise than the whole text");
  check_spans(folded, bytes);

  // A snippet around every tenth folded byte of the repaired text.
  std::string text = tovira::replace_invalid_utf8(bytes);
  tovira::FoldedText mapped = tovira::search_fold_mapped(text);
  for (std::size_t k = 0; k < mapped.text.size(); k += 10) {
    std::size_t last = std::min(mapped.text.size() - 1, k + 3);
    tovira::Snippet snippet = tovira::make_snippet(text, mapped.from[k], mapped.to[last]);
    check(tovira::is_valid_utf8(snippet.text), "a snippet cuts a character");
    check(snippet.mark_begin <= snippet.mark_end, "the mark runs backwards");
  }
  return 0;
}
