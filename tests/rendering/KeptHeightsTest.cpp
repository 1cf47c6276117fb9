#include "rendering/KeptHeights.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(KeptHeights, ByContentAndWidthAndOnlyTheNewestWhenFull)
{
    KeptHeights heights;
    heights.keep(u"a"_s, 560, 120);
    EXPECT_EQ(heights.height(u"a"_s, 560), 120);
    EXPECT_EQ(heights.height(u"a"_s, 560.3), 120); // the same width in whole pixels
    EXPECT_EQ(heights.height(u"a"_s, 600), 0);
    EXPECT_EQ(heights.height(u"b"_s, 560), 0);
    heights.keep(u"a"_s, 560, 90);
    EXPECT_EQ(heights.height(u"a"_s, 560), 90);
    // Nothing is kept without a key, a width or a height.
    heights.keep({}, 560, 10);
    heights.keep(u"c"_s, 0, 10);
    heights.keep(u"d"_s, 560, 0);
    EXPECT_EQ(heights.size(), 1);

    for (int i = 0; i <= KeptHeights::capacity; ++i)
        heights.keep(QString::number(i), 100, i + 1);
    EXPECT_LE(heights.size(), KeptHeights::capacity);
    EXPECT_EQ(heights.height(QString::number(KeptHeights::capacity), 100), KeptHeights::capacity + 1);
    EXPECT_EQ(heights.height(u"a"_s, 560), 0);
}
