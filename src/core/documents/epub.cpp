/*
 * Reads an EPUB from its archive: container.xml names the package file, the package's manifest and
 * spine give the chapters in reading order, and each chapter's text becomes one section. Chapter
 * references are relative to the package's folder and are turned into archive entry names first.
 */
#include <charconv>
#include <map>

#include "core/documents/messages.hpp"
#include "core/documents/office_formats.hpp"
#include "core/documents/xml_tree.hpp"
#include "core/host/command_error.hpp"

namespace tovira::documents {
namespace {

// An href of the package, relative to the package's folder, as an entry
// name: percent escapes decoded, the fragment dropped, "." and ".."
// resolved (never above the archive's top).
std::string entry_of(const std::string& folder, std::string_view href) {
  // Cut before decoding, so an escaped "%23" stays part of the name as "#".
  href = href.substr(0, href.find('#'));
  std::string decoded;
  for (size_t i = 0; i < href.size(); ++i) {
    unsigned byte = 0;
    const char* digits = href.data() + i + 1;
    // Both digits must be hex; otherwise the "%" is kept as it stands, so "50%.html" comes through
    // unchanged.
    if (href[i] == '%' && i + 2 < href.size() &&
        std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
      decoded += static_cast<char>(byte);
      i += 2;
    } else {
      decoded += href[i];
    }
  }
  std::vector<std::string> names;
  // With folder "OEBPS/", "../Text/a%20b.xhtml#c" becomes "OEBPS/../Text/a b.xhtml" here and
  // "Text/a b.xhtml" once the names are resolved. A leading slash means the archive's top, so the
  // folder is left out.
  std::string path = decoded.starts_with('/') ? decoded.substr(1) : folder + decoded;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, end - start);
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : "/") + name;
  return joined;
}

std::string package_path(ZipArchive& zip, const Limits& limits) {
  std::optional<std::string> container = zip.read("META-INF/container.xml");
  if (!container) throw CommandError(kDamaged);
  pugi::xml_document doc;
  parse_xml(doc, *container, limits);
  // Matched by local name, so any namespace prefix the file uses is accepted.
  pugi::xpath_node rootfile = doc.select_node("//*[local-name()='rootfile']");
  std::string path = rootfile ? rootfile.node().attribute("full-path").value() : "";
  if (path.empty()) throw CommandError(kDamaged);
  return path;
}

// The chapters' entry names in reading order.
std::vector<std::string> spine(const pugi::xml_document& package, const std::string& folder) {
  std::map<std::string, std::string> hrefs;
  for (pugi::xpath_node item : package.select_nodes("//*[local-name()='manifest']/*")) {
    // A repeated id keeps the last href.
    hrefs[item.node().attribute("id").value()] = item.node().attribute("href").value();
  }
  std::vector<std::string> chapters;
  for (pugi::xpath_node ref : package.select_nodes("//*[local-name()='spine']/*")) {
    auto found = hrefs.find(ref.node().attribute("idref").value());
    // A spine reference whose id is not in the manifest is left out.
    if (found != hrefs.end()) chapters.push_back(entry_of(folder, found->second));
  }
  return chapters;
}

}  // namespace

Document read_epub(ZipArchive& zip, const Limits& limits, Progress& progress) {
  std::string package_name = package_path(zip, limits);
  std::string package_bytes = zip.read(package_name).value_or("");
  pugi::xml_document package;
  parse_xml(package, package_bytes, limits);
  // Keeps the trailing slash: "OEBPS/content.opf" gives "OEBPS/". Without a slash, rfind's npos
  // plus 1 wraps to 0 and the folder is empty.
  std::string folder = package_name.substr(0, package_name.rfind('/') + 1);
  std::vector<std::string> chapters = spine(package, folder);
  // Counts spine entries before any chapter is read, so missing or empty chapters count towards
  // the limit too.
  if (chapters.size() > limits.pages) throw CommandError(kTooManyPages);

  Document doc{"epub", dublin_core_title(package_bytes, limits), false, {}};
  for (size_t i = 0; i < chapters.size(); ++i) {
    // Reported before the read, so skipped chapters still advance the progress.
    progress.step(i, chapters.size());
    std::optional<std::string> chapter = zip.read(chapters[i]);
    if (!chapter) continue;  // a spine that names a missing file: skip it
    std::string text = xhtml_text(*chapter, limits);
    if (!text.empty()) doc.pages.push_back(std::move(text));
  }
  progress.step(chapters.size(), chapters.size());
  // The result has at least one entry, even when no chapter yields text.
  if (doc.pages.empty()) doc.pages.emplace_back();
  return doc;
}

}  // namespace tovira::documents
