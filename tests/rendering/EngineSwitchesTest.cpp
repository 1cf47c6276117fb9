/*
 * Checks how a flag is appended to a space-separated string of engine flags, with each row giving
 * the string before, the flag and the exact string expected.
 */
#include "rendering/EngineSwitches.h"

#include <gtest/gtest.h>

TEST(EngineSwitches, AddsEachFlagOnceKeepingWhatIsThere)
{
    // A flag counts as present only as a whole: --ab does not hide --a, and the tail of a quoted
    // value is no match although its text occurs there. Existing blanks are kept as they are.
    const struct {
        const char *name;
        QByteArray flags;
        QByteArray flag;
        QByteArray expected;
    } rows[] = {
        {"to nothing", "", "--a", "--a"},
        {"to blanks", "  ", "--a", "  --a"},
        {"after others", "--no-sandbox", "--a", "--no-sandbox --a"},
        {"there already", "--a --b", "--b", "--a --b"},
        {"a longer flag is another", "--ab", "--a", "--ab --a"},
        {"quoted, there already", "--x --r=\"MAP * ~NOTFOUND\" --y", "--r=\"MAP * ~NOTFOUND\"",
         "--x --r=\"MAP * ~NOTFOUND\" --y"},
        {"quoted, a part of it is no flag", "--r=\"MAP * ~NOTFOUND\"", "~NOTFOUND\"",
         "--r=\"MAP * ~NOTFOUND\" ~NOTFOUND\""},
        {"quoted, added", "--a", "--r=\"MAP * ~NOTFOUND\"", "--a --r=\"MAP * ~NOTFOUND\""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EngineSwitches::withFlag(row.flags, row.flag), row.expected);
    }
}
