/*
 * Sends a chat request either as one exchange or as a stream, and turns the outcome into a result
 * or an error text. Both ways build the request in chat_request and look at transport failure
 * first, then at the HTTP status, before the answer counts. Streaming feeds body pieces to a
 * parser that lives for one call and emits text as it arrives, so chunks may already be out when a
 * failure ends the call.
 */
#include "ai/ai_client.h"

#include "ai/sse.h"
#include "lib/base/text.h"
#include "net/http_client.h"

namespace kitefin::ai {

namespace asio = boost::asio;

namespace {

// An answer of any realistic length (a 10 MB answer included) is read whole.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024 * 1024;

net::HttpRequest chat_request(const AiConfig& config, const OrderedJson& body) {
  net::HttpRequest request;
  request.url = completions_url(config);
  request.headers = request_headers(config);
  // With the replace handler, invalid UTF-8 in a message becomes the replacement character; the
  // default handler would throw.
  request.post_body = body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  request.max_body = kMaxAnswerBytes;
  return request;
}

bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace

// config is held by reference across the suspension, so the caller has to keep it alive until the
// awaitable finishes.
asio::awaitable<Result<std::string>> AiClient::complete(const AiConfig& config, OrderedJson messages,
                                                       double temperature) const {
  net::HttpRequest request = chat_request(config, one_shot_body(config, std::move(messages), temperature));
  request.timeout = options_.one_shot_limit;
  const net::HttpOutcome outcome = co_await net::http_request(std::move(request));
  if (!outcome.ok()) {
    if (outcome.failure.timed_out) co_return Error{std::string(kTimeoutText)};
    // Once the answer had begun, a failure is one of reading the body: no prefix.
    if (outcome.failure.during_body) co_return Error{valid_utf8(outcome.failure.description)};
    co_return Error{std::string(kRequestFailedPrefix) + valid_utf8(outcome.failure.description)};
  }
  const net::HttpResponse& response = *outcome.response;
  if (!is_success(response.status)) co_return Error{describe_http_error(response.status, response.body)};
  co_return read_completion(response.body);
}

asio::awaitable<Result<void>> AiClient::stream(const AiConfig& config, OrderedJson messages,
                                               double temperature) const {
  SseParser parser;
  net::HttpRequest request = chat_request(config, streamed_body(config, std::move(messages), temperature));
  request.timeout = std::chrono::milliseconds(0);
  // "[DONE]" ends the reading: whatever the service sends after it is never waited for.
  request.on_body_piece = [this, &parser](std::string_view piece) {
    // feed reports the end of the stream as true; the negation tells the HTTP client to stop
    // reading.
    return !parser.feed(piece, [this](std::string text) { events_.emit(kChunkEvent, OrderedJson(std::move(text))); });
  };
  const net::HttpOutcome outcome = co_await net::http_request(std::move(request));

  std::string error;
  if (!outcome.ok()) {
    const net::HttpFailure& failure = outcome.failure;
    // A 500 whose body breaks off is reported by its status, whereas a 200 that breaks off gets
    // the broken-stream prefix.
    if (failure.during_body && !is_success(failure.status)) {
      error = describe_http_error(failure.status, "");  // an unreadable error body counts as empty
    } else {
      const std::string_view prefix = failure.during_body ? kStreamBrokenPrefix : kRequestFailedPrefix;
      error = std::string(prefix) + valid_utf8(failure.description);
    }
  } else if (!is_success(outcome.response->status)) {
    error = describe_http_error(outcome.response->status, outcome.response->body);
  }
  // Empty means success, so each failure branch above must leave a text. A call that gets here
  // emits either the done event or the error event, not both.
  if (error.empty()) {
    events_.emit(kDoneEvent, OrderedJson(nullptr));
    co_return Result<void>{};
  }
  events_.emit(kErrorEvent, OrderedJson(error));
  co_return Error{error};
}

}  // namespace kitefin::ai
