#include "core/cloud/event_stream.hpp"
#include "core/cloud/key_mask.hpp"
#include "core/cloud/provider_message.hpp"
#include "core/cloud/rate_limit.hpp"
#include "core/cloud/relay.hpp"
#include "core/cloud/relay_request.hpp"
#include "core/host/command_error.hpp"

namespace tovira {
namespace {

bool is_success(long status) {
  return status >= 200 && status <= 299;
}

// Header values are the provider's text like any other.
json masked_record(json record, std::string_view key) {
  for (json& value : record["_h"]) {
    if (value.is_string()) value = mask_key(value.get_ref<const std::string&>(), key);
  }
  return record;
}

// One stream from request to its outcome; events go out as they are read.
class StreamRelay {
 public:
  StreamRelay(const CloudStreamCall& call, Context& context, const CancelFlag& cancel)
      : call_(call), context_(context), cancel_(cancel), batch_(call.id) {}

  // The error of the last event, or nullopt for a clean end or a cancel.
  std::optional<Failure> run() {
    try {
      RelayRequest request(context_.env, call_.provider, call_.url, to_compact(call_.body));
      key_ = request.key();
      HttpCallbacks callbacks;
      callbacks.on_head = [this](const HttpHead& head) { return on_head(head); };
      callbacks.on_chunk = [this](std::string_view chunk) { return on_chunk(chunk); };
      // Every error text may quote the provider: its message, its stream's
      // error member, or an address it redirected to in the client's text.
      std::optional<Failure> error = outcome(request.send(callbacks));
      if (error) error->text = mask_key(error->text, key_);
      return error;
    } catch (const CommandError& e) {
      return Failure{e.what(), e.kind()};
    }
  }

 private:
  bool on_head(const HttpHead& head) {
    status_ = head.status;
    record_ = masked_record(rate_limit_record(head.headers), key_);
    if (is_success(head.status)) emit_progress(context_.events, call_.id, record_);
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    if (!is_success(*status_)) {
      error_body_.append(chunk);
      return true;
    }
    if (cancel_->load()) {
      cancelled_ = true;
      return false;
    }
    end_ = reader_.feed(chunk, [this](std::string_view event) { batch_.add(event); });
    batch_.emit(context_.events);
    return !end_;
  }

  std::optional<Failure> outcome(const HttpResult& result) {
    if (end_) {
      if (!end_->error) return std::nullopt;
      return Failure{*end_->error, {}};
    }
    if (cancelled_) return std::nullopt;
    if (!result.head_received) return Failure{"Sin conexión: " + result.error, result.kind};
    if (!status_) return Failure{result.error, result.kind};  // broke off before its body
    if (!is_success(*status_)) {
      // An error body that broke off counts as empty.
      std::string body = result.ok ? error_body_ : std::string();
      emit_progress(context_.events, call_.id, record_);
      return Failure{provider_status_text(*status_, body, key_), status_kind(*status_)};
    }
    if (!result.ok) return Failure{result.error, result.kind};
    return std::nullopt;  // the body ended; an unfinished last line is dropped
  }

  const CloudStreamCall& call_;
  Context& context_;
  CancelFlag cancel_;
  std::string_view key_;  // the request's, while it lives
  EventStreamReader reader_;
  ProgressBatch batch_;
  std::optional<long> status_;
  json record_;
  std::string error_body_;
  std::optional<StreamEnd> end_;
  bool cancelled_ = false;
};

}  // namespace

void cloud_stream(const CloudStreamCall& call, Context& context) {
  CancelFlag cancel = context.cancels.register_id(call.id);
  std::optional<Failure> error = StreamRelay(call, context, cancel).run();
  emit_last(context.events, call.id, error);
  context.cancels.remove(call.id);
}

}  // namespace tovira
