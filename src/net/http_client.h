#pragma once
// One HTTP request on a client made for that request alone: its own curl handles and connection,
// driven by the caller's executor (no thread waits on the network). Cancelling the awaiting
// coroutine drops the transfer at once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace kitefin::net {

inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; nothing else is sent but Host
  std::chrono::milliseconds timeout{12000};  // connect, headers and body together; 0: no limit
  std::size_t max_body = kMaxBodyBytes;
  std::optional<std::string> post_body;  // sent as a POST when present
  // When set, the body of a 2xx answer is handed over piece by piece as it arrives (on the
  // request's executor) instead of being collected; other answers are collected as usual.
  // Returning false ends the transfer there, as a success (the reader has all it wants).
  std::function<bool(std::string_view piece)> on_body_piece;
};

struct HttpResponse {
  long status = 0;
  std::string content_type;  // "" when the answer had none
  std::string body;          // raw bytes
};

struct HttpFailure {
  std::string description;  // the client's own words, shown to the user unchanged
  bool during_body = false; // the answer had begun: the request itself went out
  bool timed_out = false;    // the time limit of the request ran out
  long status = 0;           // the answer's status when it had begun
};

struct HttpOutcome {
  std::optional<HttpResponse> response;
  HttpFailure failure;  // meaningful when there is no response

  bool ok() const { return response.has_value(); }
};

// Throws boost::system::system_error(operation_aborted) when the awaiting task is cancelled.
boost::asio::awaitable<HttpOutcome> http_get(HttpRequest request);
// The same transfer for any request: a POST when `post_body` is set.
boost::asio::awaitable<HttpOutcome> http_request(HttpRequest request);

}  // namespace kitefin::net
