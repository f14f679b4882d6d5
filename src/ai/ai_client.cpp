#include "ai/ai_client.h"

namespace kitefin::ai {

boost::asio::awaitable<Result<std::string>> AiClient::complete(const AiConfig&, OrderedJson, double) const {
  co_return Error{"transport pending"};
}
boost::asio::awaitable<Result<void>> AiClient::stream(const AiConfig&, OrderedJson, double) const {
  co_return Error{"transport pending"};
}

}  // namespace kitefin::ai
