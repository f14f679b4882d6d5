#pragma once
// One HTTP GET on a client made for that request alone: its own curl handles and connection,
// driven by the caller's executor (no thread waits on the network). Cancelling the awaiting
// coroutine drops the transfer at once.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace kitefin::net {

inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"; nothing else is sent but Host
  std::chrono::milliseconds timeout{12000};  // connect, headers and body together
  std::size_t max_body = kMaxBodyBytes;
};

struct HttpResponse {
  long status = 0;
  std::string content_type;  // "" when the answer had none
  std::string body;          // raw bytes
};

struct HttpFailure {
  std::string description;  // the client's own words, shown to the user unchanged
  bool during_body = false; // the answer had begun: the request itself went out
};

struct HttpOutcome {
  std::optional<HttpResponse> response;
  HttpFailure failure;  // meaningful when there is no response

  bool ok() const { return response.has_value(); }
};

// Throws boost::system::system_error(operation_aborted) when the awaiting task is cancelled.
boost::asio::awaitable<HttpOutcome> http_get(HttpRequest request);

}  // namespace kitefin::net
