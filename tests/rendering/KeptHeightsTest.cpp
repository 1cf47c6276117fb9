#include "rendering/KeptHeights.h"

#include "support/Await.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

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

TEST(KeptHeights, OutliveTheProcessThroughTheirFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(u"reply-heights.json"_s);
    {
        KeptHeights first(path);
        first.keep(u"rich"_s, 560, 120);
        first.keep(u"diagram"_s, 560, 300);
        first.keep(u"rich"_s, 600, 96);
        // A moment after a change the file is written, without a quit.
        ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo::exists(path); }, 10s));
        first.keep(u"rich"_s, 560, 130);
    } // and when it goes, with what changed since
    KeptHeights second(path);
    EXPECT_EQ(second.size(), 3);
    EXPECT_EQ(second.height(u"rich"_s, 560), 130);
    EXPECT_EQ(second.height(u"diagram"_s, 560), 300);
    EXPECT_EQ(second.height(u"rich"_s, 600), 96);

    // A file that does not read gives no heights, and is written afresh at the next change.
    const struct {
        const char *name;
        QByteArray text;
    } broken[] = {
        {"not JSON", "{heights"},
        {"no list", R"({"heights": 3})"},
        {"bad entries", R"({"heights": [["", 10], ["a", -1], ["b"], 7]})"},
    };
    for (const auto &row : broken) {
        SCOPED_TRACE(row.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(row.text);
        file.close();
        KeptHeights read(path);
        EXPECT_EQ(read.size(), 0);
        read.keep(u"c"_s, 100, 40);
        read.save();
        EXPECT_EQ(KeptHeights(path).height(u"c"_s, 100), 40);
    }
}
