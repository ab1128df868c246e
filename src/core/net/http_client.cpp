#include "core/net/http_client.hpp"

#include <curl/curl.h>

#include <string.h>
#include <strings.h>

#include <cstring>
#include <mutex>

namespace tovira {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

struct Transfer {
  CURL* curl = nullptr;
  const HttpCallbacks* callbacks = nullptr;
  HttpHead head;
  bool head_sent = false;
  bool stopped = false;

  bool deliver_head() {
    if (head_sent) return true;
    head_sent = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      head.redirect_url = location;
    }
    if (callbacks->on_head && !callbacks->on_head(head)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    t->head.headers.clear();  // a new response (after 1xx or a followed redirect)
  } else if (line == "\r\n" || line == "\n") {
    // The head is complete: hand it over now rather than with the first chunk.
    // Interim replies are not heads, and redirects wait for the end of their
    // reply, when libcurl knows where they point.
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    bool redirect = status >= 300 && status < 400;
    if (status >= 200 && !redirect && !t->deliver_head()) return 0;
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->deliver_head()) return CURL_WRITEFUNC_ERROR;
  if (t->callbacks->on_chunk && !t->callbacks->on_chunk(std::string_view(data, size * count))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->callbacks->keep_going()) return 0;
  t->stopped = true;
  return 1;
}

void configure(CURL* curl, const HttpRequest& r, curl_slist* headers, Transfer* t) {
  curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (r.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (r.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
  } else if (r.method == "POST") {
    // Without fields libcurl would read the body from standard input (which
    // in the bridge tool carries the calls); send an empty one instead.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  if (!r.use_system_proxy) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (r.connect_timeout_ms > 0)
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, r.connect_timeout_ms);
  if (r.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, r.timeout_ms);
  if (r.max_redirects > 0) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, r.max_redirects);
  }
  if (!r.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, r.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, t);
  if (t->callbacks->keep_going) {
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  // A fast stream then reaches the relay in a few large reads instead of
  // many small ones (the size the curl tool itself reads with).
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 100L * 1024L);
}

bool find_header_line(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& line : lines) {
    if (line.size() > name.size() && line[name.size()] == ':' &&
        strncasecmp(line.data(), name.data(), name.size()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

HttpResult http_perform(const HttpRequest& request, const HttpCallbacks& callbacks) {
  global_init();
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "no se pudo iniciar el cliente HTTP";
    return result;
  }
  curl_slist* headers = nullptr;
  // libcurl adds "Expect: 100-continue" to large bodies; servers need not speak it.
  headers = curl_slist_append(headers, "Expect:");
  // A bodyless POST gets no form Content-Type from libcurl unless one is asked for.
  if (!request.body && !find_header_line(request.headers, "Content-Type")) {
    headers = curl_slist_append(headers, "Content-Type:");
  }
  for (const auto& h : request.headers) headers = curl_slist_append(headers, h.c_str());

  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);

  Transfer transfer;
  transfer.curl = curl;
  transfer.callbacks = &callbacks;
  configure(curl, request, headers, &transfer);

  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  result.head_received = transfer.head_sent || status != 0;
  result.status = transfer.head_sent ? transfer.head.status : status;
  if (code == CURLE_OK) {
    result.ok = transfer.deliver_head();
    result.stopped = transfer.stopped;
  } else if (transfer.stopped) {
    result.stopped = true;
  } else {
    // The error buffer names the host and the system's reason; the generic
    // text is the fallback when libcurl left it empty.
    result.error = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    // A time limit reached before the name resolved is a name that cannot
    // be found (a slow or absent resolver), not a silent server.
    curl_off_t lookup_us = 0;
    curl_easy_getinfo(curl, CURLINFO_NAMELOOKUP_TIME_T, &lookup_us);
    result.kind = curl_failure_kind(code, lookup_us > 0);
  }
  // Header lines may carry a credential; leave no copy in freed memory.
  for (curl_slist* node = headers; node; node = node->next) {
    explicit_bzero(node->data, std::strlen(node->data));
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace tovira
