/*
 * Feeds fixed frame times to FrameRateCounter and checks when a figure comes out and what is
 * carried towards the next.
 */
#include "platform/FrameRateCounter.h"

#include <gtest/gtest.h>

TEST(FrameRateCounter, FirstLineCountsOneMoreThanTheFramesDrawn) {
  FrameRateCounter counter;
  for (int i = 0; i < 9; ++i) {
    EXPECT_FALSE(counter.frame(0.1f).has_value());
  }
  // Slightly over 0.1, so that float rounding cannot leave the sum just short of one second.
  const auto figure = counter.frame(0.1001f);
  ASSERT_TRUE(figure.has_value());
  EXPECT_EQ(*figure, 11) << "ten frames drawn, the count starts at one";
}

TEST(FrameRateCounter, LongIterationGivesOneLineAndCarriesTheFraction) {
  FrameRateCounter counter;
  counter.frameCount = 0;
  const auto figure = counter.frame(2.3f);
  ASSERT_TRUE(figure.has_value());
  EXPECT_EQ(*figure, 1);
  EXPECT_NEAR(counter.elapsed, 0.3, 1e-6);
  EXPECT_EQ(counter.frameCount, 0);

  // The carried 0.3 s brings the next line forward.
  EXPECT_FALSE(counter.frame(0.5f).has_value());
  const auto next = counter.frame(0.25f);
  ASSERT_TRUE(next.has_value());
  // 0.3 + 0.5 + 0.25 = 1.05: two frames since the last figure, with 0.05 left over.
  EXPECT_EQ(*next, 2);
  EXPECT_NEAR(counter.elapsed, 0.05, 1e-6);
}

TEST(FrameRateCounter, CountOnlyNeverReports) {
  FrameRateCounter counter;
  counter.countOnly(5.0f);
  EXPECT_EQ(counter.frameCount, 2);
  EXPECT_DOUBLE_EQ(counter.elapsed, 5.0);
}
