/*
 * Reduces index quotes to one score, a label and the components behind them. `read_sentiment`
 * averages the moves by weight, passes the mean to `sentiment_score`, and labels the rounded
 * result.
 */
#include "feed/sentiment.h"

#include <algorithm>
#include <cmath>

namespace kitefin::feed {

std::string sentiment_label(double score) {
  if (score <= -60) return "极度恐慌";
  if (score <= -25) return "偏空谨慎";
  if (score < 25) return "中性";
  if (score < 60) return "偏多乐观";
  return "极度乐观";
}

// Halving the move sets how fast the score saturates: a mean of 1 percent gives tanh(0.5) =
// 0.46212, so 46.21.
double sentiment_score(double mean_move_pct) {
  // std::round goes half away from zero, as the reading is defined.
  return std::round(std::tanh(mean_move_pct * 0.5) * 100 * 100) / 100;
}

SentimentReading read_sentiment(const std::vector<quote::Quote>& quotes) {
  SentimentReading reading;
  const std::size_t used = std::min(quotes.size(), kSentimentWeights.size());
  double weighted = 0;
  double weight_sum = 0;
  for (std::size_t i = 0; i < used; ++i) {
    const double weight = kSentimentWeights[i];
    weighted += quotes[i].change_pct * weight;
    weight_sum += weight;
    reading.components.push_back({.name = quotes[i].name, .change_pct = quotes[i].change_pct, .weight = weight});
  }
  // Dividing by the weights actually used keeps short answers on the same scale: moves of +1 and
  // −1 alone give (0.35 − 0.25) / 0.6, about 0.17. The test avoids dividing by zero when there are
  // no quotes.
  const double mean_move = weight_sum > 0 ? weighted / weight_sum : 0;
  reading.score = sentiment_score(mean_move);
  reading.label = sentiment_label(reading.score);
  return reading;
}

nlohmann::ordered_json to_json(const SentimentReading& reading) {
  auto components = nlohmann::ordered_json::array();
  for (const auto& c : reading.components) {
    components.push_back(nlohmann::ordered_json{{"name", c.name}, {"change_pct", c.change_pct}, {"weight", c.weight}});
  }
  return nlohmann::ordered_json{{"score", reading.score}, {"label", reading.label}, {"components", components}};
}

}  // namespace kitefin::feed
