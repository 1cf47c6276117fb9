/*
 * Checks the greeting for an index and an optional name: the index's magnitude modulo 7 picks the
 * entry, and a name that is missing, empty or only blanks gives the wording without one.
 */
#include "window/Greeting.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;

TEST(Greeting, PicksByMagnitudeModSevenAndCountsOnlyRealNames)
{
    struct Row {
        const char *name;
        int index;
        std::optional<QString> userName;
        QString expected;
    };
    // The index may be any int: 10 gives 3, -1 gives 1, and INT_MIN has the magnitude 2147483648,
    // which leaves 2. That magnitude does not fit in an int, so negating the index as an int would
    // overflow.
    const Row rows[] = {
        {"index 3 without a name", 3, std::nullopt, u"What can I help with?"_s},
        {"index 10 wraps to 3", 10, u"Ana"_s, u"What can I help with, Ana?"_s},
        {"negative counts like positive", -1, std::nullopt, u"Where should we start?"_s},
        {"minus seven is zero", -7, u"Ana"_s, u"What's on your mind, Ana?"_s},
        {"the placeholder sits mid-sentence", 6, u"Ana"_s, u"Good to see you, Ana. What's first?"_s},
        {"a full stop ends entry 4", 4, u"Ana"_s, u"Ready when you are, Ana."_s},
        {"empty name is anonymous", 2, u""_s, u"What are we working on?"_s},
        {"spaces and tabs are anonymous", 5, u" \t\u00a0\u2003"_s, u"What shall we dig into?"_s},
        {"a leading space stays", 0, u" Ana"_s, u"What's on your mind,  Ana?"_s},
        {"a line break is a name", 1, u"\n"_s, u"Where should we start, \n?"_s},
        {"no format is read from the name", 3, u"%1 %@ %s"_s, u"What can I help with, %1 %@ %s?"_s},
        {"the smallest int has an entry", INT_MIN, std::nullopt, u"What are we working on?"_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Greeting::text(row.index, row.userName), row.expected);
    }
}
