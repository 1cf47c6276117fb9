#include "rendering/ReplyBlocksModel.h"
#include "rendering/ReplyWarmup.h"

#include "support/LogCapture.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

// The reply made ahead has a row of every native kind, so the first real reply finds each made
// once, and none with a web view, which would start the web engine with the window.
TEST(ReplyWarmup, TheReplyHasEveryNativeRowKindAndNoWebRow)
{
    using Kind = ReplyBlocksModel::Kind;
    std::set<Kind> kinds;
    for (const ReplyBlocksModel::Row &row : ReplyBlocksModel::rowsFor(ReplyWarmup::reply())) {
        kinds.insert(row.kind);
        EXPECT_FALSE(row.rich) << row.lines.join(u'\n').toStdString();
    }
    EXPECT_EQ(kinds, (std::set<Kind>{Kind::Heading, Kind::Paragraph, Kind::ListItem, Kind::Code, Kind::Rule}));
}

TEST(ReplyWarmup, MakesTheReplyWithNothingToComplainOf)
{
    const testsupport::LogCapture log;
    QQmlEngine engine;
    EXPECT_TRUE(ReplyWarmup::run(engine));
    EXPECT_EQ(log.matching(u"qrc:/"_s), QStringList());
    EXPECT_EQ(log.matching(u"ReplyWarmup"_s), QStringList());
}
