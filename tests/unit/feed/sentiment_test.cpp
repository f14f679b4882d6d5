// The sentiment reading: weights by position, the tanh score and its label bands.
#include "feed/sentiment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kitefin::feed {
namespace {

// Checks the arithmetic behind the sentiment reading without any provider. The helper turns a list
// of percentage moves into quotes whose code and name carry their position, because position alone
// decides the weight. The tests then follow the value through its steps: weighted mean m, score
// 100·tanh(m/2) rounded to two decimals, and the label for the score.
std::vector<quote::Quote> moves(std::vector<double> change_pcts) {
  std::vector<quote::Quote> quotes;
  for (std::size_t i = 0; i < change_pcts.size(); ++i) {
    quotes.push_back({.code = "00000" + std::to_string(i), .name = "指数" + std::to_string(i),
                      .change_pct = change_pcts[i], .source = "eastmoney"});
  }
  return quotes;
}

TEST(ReadSentiment, ScoreAndLabelFromTheWeightedMeanMove) {
  // The move that tanh(m/2) maps to exactly ±0.25.
  const double quarter = 2 * std::atanh(0.25);
  struct Case {
    std::vector<double> moves;
    double score;
    const char* label;
  };
  // The sum is divided by the weights actually used, so a short list is not pulled towards zero.
  // Near the top, 100·tanh(5) rounds to 99.99 and 100·tanh(5.5) to 100.0, so the limit is reached
  // by rounding. An empty list gives a neutral 0 instead of dividing by zero.
  const Case cases[] = {
      {{1.0, 1.0, 1.0, 1.0}, 46.21, "偏多乐观"},
      {{-3.0, -2.0, -1.0, 0.0}, -70.39, "极度恐慌"},  // m = -1.75
      {{-2.0, -2.0, -2.0, -2.0}, -76.16, "极度恐慌"},
      {{0.0, 0.0, 0.0, 0.0}, 0.0, "中性"},
      {{1.0, -1.4, 0.0, 0.0}, 0.0, "中性"},  // 0.35 - 0.35
      {{quarter, quarter, quarter, quarter}, 25.0, "偏多乐观"},
      {{-quarter, -quarter, -quarter, -quarter}, -25.0, "偏空谨慎"},
      {{2.0, -1.0}, 35.84, "偏多乐观"},  // two quotes: (0.35·2 − 0.25·1) ÷ 0.6 = 0.75
      {{-1.0, 4.0}, 49.42, "偏多乐观"},   // (−0.35 + 1.0) ÷ 0.6: the weights follow position
      {{2.0}, 76.16, "极度乐观"},
      {{10.0, 10.0, 10.0, 10.0, -50.0}, 99.99, "极度乐观"},  // a fifth quote is not used
      {{11.0, 11.0, 11.0, 11.0}, 100.0, "极度乐观"},
      {{}, 0.0, "中性"},
  };
  for (const Case& c : cases) {
    const auto reading = read_sentiment(moves(c.moves));
    EXPECT_DOUBLE_EQ(reading.score, c.score) << ::testing::PrintToString(c.moves);
    EXPECT_EQ(reading.label, c.label) << ::testing::PrintToString(c.moves);
  }
}

TEST(ReadSentiment, OneComponentPerQuoteUsedWithItsPositionalWeight) {
  const auto two = read_sentiment(moves({-1.0, 4.0}));
  EXPECT_EQ(to_json(two).dump(),
            R"({"score":49.42,"label":"偏多乐观","components":[{"name":"指数0","change_pct":-1.0,"weight":0.35},)"
            R"({"name":"指数1","change_pct":4.0,"weight":0.25}]})");
  // The fifth quote gets no component; the third and fourth weigh 0.2 each.
  const auto five = read_sentiment(moves({1, 2, 3, 4, 5}));
  ASSERT_EQ(five.components.size(), 4u);
  EXPECT_EQ(five.components[3].name, "指数3");
  EXPECT_DOUBLE_EQ(five.components[3].weight, 0.2);
  EXPECT_DOUBLE_EQ(five.components[2].weight, 0.2);
}

TEST(SentimentLabel, BoundariesBelongToTheBandAwayFromNeutral) {
  struct Case {
    double score;
    const char* label;
  };
  // Scores have two decimals, so 24.99 and 25 are neighbouring values on either side of a
  // boundary; the negative side mirrors this.
  for (const Case& c : {Case{-100, "极度恐慌"}, Case{-60, "极度恐慌"}, Case{-59.99, "偏空谨慎"}, Case{-25, "偏空谨慎"},
                        Case{-24.99, "中性"}, Case{0, "中性"}, Case{24.99, "中性"}, Case{25, "偏多乐观"},
                        Case{59.99, "偏多乐观"}, Case{60, "极度乐观"}, Case{100, "极度乐观"}}) {
    EXPECT_EQ(sentiment_label(c.score), c.label) << c.score;
  }
}

TEST(SentimentScore, RoundsHalfAwayFromZeroToTwoDecimals) {
  // tanh(m/2)·10000 = 1234.5 exactly, either sign.
  const double half_up = 2 * std::atanh(0.123450);
  EXPECT_DOUBLE_EQ(sentiment_score(half_up), 12.35);
  // The half goes to −12.35, not −12.34, so opposite moves give opposite scores.
  EXPECT_DOUBLE_EQ(sentiment_score(-half_up), -12.35);
  EXPECT_DOUBLE_EQ(sentiment_score(1.0), 46.21);
  EXPECT_DOUBLE_EQ(sentiment_score(-2.0), -76.16);
}

}  // namespace
}  // namespace kitefin::feed
