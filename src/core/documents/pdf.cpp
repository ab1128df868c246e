/*
 * Extracts PDF text through poppler, straight from the bytes in memory. Files that cannot be
 * loaded, are locked or have too many pages are refused before any text is read. After that each
 * page gives one entry, empty or not, so positions in the result match page numbers. Cancelling
 * takes effect between pages, when progress is reported.
 */
#include "core/documents/pdf.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

#include "core/documents/messages.hpp"
#include "core/host/command_error.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace tovira::documents {
namespace {

// Poppler reports every oddity of a damaged file on standard error; the
// person learns what matters from our own message instead.
void quiet_poppler() {
  // The error function is global to poppler, so it is set once even when several threads read
  // PDFs.
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

std::string utf8_of(const poppler::ustring& text) {
  poppler::byte_array bytes = text.to_utf8();
  return replace_invalid_utf8(std::string_view(bytes.data(), bytes.size()));
}

std::string page_text(const poppler::document& doc, int index) {
  std::unique_ptr<poppler::page> page(doc.create_page(index));
  // A page poppler cannot build counts as empty instead of failing the whole document.
  if (!page) return {};
  std::string text =
      utf8_of(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
  return std::string(trim_unicode_space(text));
}

}  // namespace

Document read_pdf(std::string_view bytes, const Limits& limits, Progress& progress) {
  quiet_poppler();
  // Poppler takes the length as an int, so this must come before the cast below.
  if (bytes.size() > INT_MAX) throw CommandError(kTooLarge);
  // Poppler refers to these bytes without copying them, so they must outlive `doc`.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) throw CommandError(kPdfDamaged);
  // A locked file still loads, so a non-null `doc` does not mean its pages can be read.
  if (doc->is_locked()) throw CommandError(kPdfLocked);
  int count = doc->pages();
  // Ruled out before the cast below, where a negative count would become a huge one.
  if (count <= 0) throw CommandError(kPdfDamaged);
  if (static_cast<size_t>(count) > limits.pages) throw CommandError(kTooManyPages);

  std::string title = utf8_of(doc->get_title());
  Document out{"pdf", std::nullopt, true, {}};
  if (!trim_unicode_space(title).empty()) out.title = std::string(trim_unicode_space(title));
  bool any_text = false;
  for (int i = 0; i < count; ++i) {
    // Counts finished pages: three pages report 0, 1 and 2 of 3 here, and the call after the loop
    // reports 3 of 3.
    progress.step(static_cast<size_t>(i), static_cast<size_t>(count));
    out.pages.push_back(page_text(*doc, i));
    any_text = any_text || !out.pages.back().empty();
  }
  progress.step(static_cast<size_t>(count), static_cast<size_t>(count));
  if (!any_text) throw CommandError(kPdfScanned);
  return out;
}

}  // namespace tovira::documents
