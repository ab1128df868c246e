/*
 * Downloads a file into a part file while hashing it, and renames it into place once the digest
 * matches. http_perform drives a Receiver through two callbacks: the head opens the part file,
 * then chunks are written, hashed and counted. A callback stops the transfer by returning false
 * after recording why, and finish then turns that record or the HTTP result into a rename or a
 * CommandError.
 */
#include "core/voice/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>

#include "core/host/command_error.hpp"
#include "core/net/client_settings.hpp"
#include "core/net/http_client.hpp"
#include "core/voice/sha256.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace tovira {
namespace {

constexpr std::uint64_t kProgressStep = 512 * 1024;

// Gives 0, meaning unknown, when the header is missing, overflows or has trailing text: "12a"
// counts as 0, not 12.
std::uint64_t announced_length(const HttpHeaders& headers) {
  auto text = find_header(headers, "Content-Length");
  std::uint64_t length = 0;
  if (!text) return 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), length);
  return (ec == std::errc() && end == text->data() + text->size()) ? length : 0;
}

// One transfer's state: the open part file, the running digest and the
// first failure a callback met (which also stops the transfer).
class Receiver {
 public:
  explicit Receiver(const Download& download)
      : download_(download), part_(part_path(download.destination)) {}
  ~Receiver() { close_part(); }

  bool on_head(const HttpHead& head) {
    if (head.status < 200 || head.status > 299) {
      return fail({"La descarga falló (HTTP " + std::to_string(head.status) + ")",
                   status_kind(head.status)});
    }
    total_ = announced_length(head.headers);
    // O_TRUNC starts from nothing even if an earlier part file remains, which keeps the file in
    // step with the fresh digest.
    fd_ = open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail({os_error_text(errno), {}});
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (download_.cancel && download_.cancel->load()) {
      cancelled_ = true;
      return false;
    }
    if (int code = platform::write_fully(fd_, chunk)) return fail({os_error_text(code), {}});
    digest_.update(chunk);
    received_ += chunk.size();
    // The first report comes once more than 524,288 bytes have arrived, and the count restarts
    // from there. With an unknown total of 0, the equality can't hold once bytes have come in, so
    // only the step triggers reports.
    if (received_ - reported_ > kProgressStep || received_ == total_) {
      reported_ = received_;
      if (download_.on_progress) download_.on_progress(received_, total_);
    }
    return true;
  }

  // Turns the transfer's outcome into success or the page's message.
  void finish(const HttpResult& result) {
    // Our own reasons are tested before the result, because a transfer stopped by a callback would
    // otherwise be reported with the HTTP client's message instead of the real cause.
    if (cancelled_) {
      discard_part();
      throw CommandError("Cancelado");
    }
    if (failure_) throw CommandError(*failure_);
    if (!result.ok && !result.head_received)
      throw CommandError("Sin conexión: " + result.error, result.kind);
    if (!result.ok) throw CommandError(result.error, result.kind);
    // Closing precedes the rename so that a late write error still keeps the file out of its final
    // place.
    if (!close_part()) throw CommandError(os_error_text(errno));
    if (!same_digest(digest_.hex_digest(), download_.expected_sha256)) {
      discard_part();
      throw CommandError("La descarga no coincide con la esperada");
    }
    std::error_code ec;
    std::filesystem::rename(part_, download_.destination, ec);
    if (ec) throw CommandError(os_error_text(ec));
  }

 private:
  bool fail(Failure failure) {
    failure_ = std::move(failure);
    return false;
  }

  bool close_part() {
    if (fd_ < 0) return true;
    int rc = close(fd_);
    // Cleared even when close fails, so the destructor can't close a number that may since belong
    // to another file.
    fd_ = -1;
    return rc == 0;
  }

  void discard_part() {
    close_part();
    std::error_code ec;
    std::filesystem::remove(part_, ec);
  }

  // Held by reference: the Download must outlive the Receiver, as it does inside
  // download_verified.
  const Download& download_;
  std::filesystem::path part_;
  int fd_ = -1;
  Sha256 digest_;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t reported_ = 0;
  bool cancelled_ = false;
  std::optional<Failure> failure_;
};

}  // namespace

std::filesystem::path part_path(const std::filesystem::path& destination) {
  std::filesystem::path part = destination;
  // Only the last extension is replaced: "a.tar.gz" becomes "a.tar.part".
  return part.replace_extension(".part");
}

void download_verified(const Download& download) {
  HttpRequest request;
  request.url = download.url;
  request.user_agent = kClientUserAgent;
  request.connect_timeout_ms = kClientConnectTimeoutMs;
  request.max_redirects = kClientMaxRedirects;
  request.use_system_proxy = true;

  Receiver receiver(download);
  HttpCallbacks callbacks;
  callbacks.on_head = [&](const HttpHead& head) { return receiver.on_head(head); };
  callbacks.on_chunk = [&](std::string_view chunk) { return receiver.on_chunk(chunk); };
  receiver.finish(http_perform(request, callbacks));
}

}  // namespace tovira
