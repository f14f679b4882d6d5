#pragma once
// The market sentiment reading from the day's moves of the main indices: a weighted mean move
// squashed by tanh into −100 … +100, with a five-step label. Pure.

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quote/quote.h"

namespace kitefin::feed {

// Asked in this order; weights go by position in the answer, not by code.
inline const std::vector<std::string> kSentimentIndexCodes{"sh000001", "sz399001", "sz399006", "sh000300"};
inline constexpr std::array<double, 4> kSentimentWeights{0.35, 0.25, 0.2, 0.2};

struct SentimentComponent {
  std::string name{};
  double change_pct = 0;
  double weight = 0;
};

struct SentimentReading {
  double score = 0;  // two decimals
  std::string label{};
  std::vector<SentimentComponent> components{};
};

// "极度恐慌" ≤ −60 < "偏空谨慎" ≤ −25 < "中性" < 25 ≤ "偏多乐观" < 60 ≤ "极度乐观".
std::string sentiment_label(double score);

// tanh(m / 2) × 100 rounded half away from zero to two decimals, m being the mean move in percent.
double sentiment_score(double mean_move_pct);

// From the first (up to) four quotes, weighted by position; no quotes gives a mean move of 0.
SentimentReading read_sentiment(const std::vector<quote::Quote>& quotes);

nlohmann::ordered_json to_json(const SentimentReading& reading);

}  // namespace kitefin::feed
