/*
 * Checks that a side task's header quotes a request of up to sixty characters in full and cuts a
 * longer one to sixty plus an ellipsis. Characters are counted as a reader sees them, so sixty
 * flags, 240 UTF-16 units, stay whole.
 */
#include "chat/SideTaskTexts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SideTaskTextsTest, HeaderRepeatsTheRequestUpToSixtyCharacters)
{
    const QString sixty = QString(u'a').repeated(60);
    // A flag is one character of four UTF-16 units.
    const QString flags = u"🇫🇷"_s.repeated(61);
    struct Row {
        const char *name;
        QString request;
        QString shown;
    };
    const Row rows[] = {
        {"short", u"what is this file?"_s, u"what is this file?"_s},
        {"exactly sixty", sixty, sixty},
        {"sixty-one", sixty + u'b', sixty + u"…"_s},
        {"characters, not code units", u"🇫🇷"_s.repeated(60), u"🇫🇷"_s.repeated(60)},
        {"sixty-one flags", flags, u"🇫🇷"_s.repeated(60) + u"…"_s},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sideTask::header(row.request), u"↳ _/btw "_s + row.shown + u"_\n\n"_s);
    }
}

} // namespace
