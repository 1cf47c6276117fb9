/*
 * Checks what the approval sheet shows for a connector action. The static look() turns a risk into
 * label, symbol, tint and button, and isLong() decides whether a summary counts as long. A
 * presenter object applies both to the risk text and summary it is given and signals when they
 * change.
 */
#include "window/ApprovalPresenter.h"

#include "core/RawEnum.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Tint = ApprovalPresenter::Tint;

namespace {
TEST(ApprovalPresenter, EachRiskHasItsLook)
{
    const QString hand = u"hand.raised.fill"_s;
    const QString triangle = u"exclamationmark.triangle.fill"_s;
    const QString undo = u"This one cannot be undone from inside Vantry."_s;
    // Kinds with the accent tint have the button "Allow"; those with the warning tint say "Allow
    // once". Only the destructive kind carries the note about undoing.
    const std::pair<ConnectorRisk, ApprovalPresenter::Look> rows[] = {
        {ConnectorRisk::Read, {u"Read something"_s, hand, Tint::Accent, false, {}, u"Allow"_s, true}},
        {ConnectorRisk::Write, {u"Make a change"_s, hand, Tint::Accent, false, {}, u"Allow"_s, true}},
        {ConnectorRisk::Outbound,
         {u"Send something on your behalf"_s, triangle, Tint::Warning, false, {}, u"Allow once"_s, false}},
        {ConnectorRisk::Destructive, {u"Delete or move money"_s, triangle, Tint::Warning, false, undo, u"Allow once"_s, false}},
        {ConnectorRisk::Automation,
         {u"Control an app on your computer"_s, triangle, Tint::Warning, true, {}, u"Allow once"_s, false}},
        {ConnectorRisk::Edit, {u"Change a file on your computer"_s, hand, Tint::Accent, true, {}, u"Allow"_s, true}},
    };
    for (const auto &[risk, expected] : rows) {
        SCOPED_TRACE(rawValue(risk).toStdString());
        EXPECT_EQ(ApprovalPresenter::look(risk), expected);
        // The free functions on the risk must agree with the look. Edit shows that the two are
        // independent: it is monospaced but not alarming.
        EXPECT_EQ(showsCode(risk), expected.monospaced);
        EXPECT_EQ(isAlarming(risk), expected.tint == Tint::Warning);
    }
}

TEST(ApprovalPresenter, ALongSummaryCountsCharactersAndLineFeeds)
{
    // A family emoji is one character of seven code points.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s;
    struct Row {
        const char *name;
        QString summary;
        bool isLong;
    };
    // A summary is long from 601 characters or 15 line feeds. CR LF is one character and not a
    // line feed, so 300 of them plus 300 letters make exactly 600, though they take 900 code
    // units.
    const Row rows[] = {
        {"600 characters", family.repeated(600), false},
        {"601 characters", family.repeated(601), true},
        {"601 code units, fewer characters", u"e\u0301"_s.repeated(300) + u"x"_s, false},
        {"14 line feeds", u"line\n"_s.repeated(14), false},
        {"15 line feeds", u"line\n"_s.repeated(15), true},
        {"15 CR LF are no line feeds", u"line\r\n"_s.repeated(15), false},
        {"300 CR LF count once each", u"\r\n"_s.repeated(300) + u"x"_s.repeated(300), false},
        {"301 CR LF and 300 more", u"\r\n"_s.repeated(301) + u"x"_s.repeated(300), true},
        {"empty", QString(), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApprovalPresenter::isLong(row.summary), row.isLong);
    }
}

TEST(ApprovalPresenter, FollowsItsRiskAndSummary)
{
    ApprovalPresenter presenter;
    QSignalSpy risk(&presenter, &ApprovalPresenter::riskChanged);
    QSignalSpy summary(&presenter, &ApprovalPresenter::summaryChanged);
    // Before any risk is set the presenter already behaves as for a write.
    EXPECT_EQ(presenter.label(), u"Make a change"_s);

    presenter.setRisk(u"destructive"_s);
    EXPECT_EQ(presenter.tint(), Tint::Warning);
    EXPECT_FALSE(presenter.allowsOnReturn());
    // Any other text is a write, a capital letter included.
    presenter.setRisk(u"Read"_s);
    EXPECT_EQ(presenter.riskText(), u"write"_s);
    EXPECT_EQ(presenter.label(), u"Make a change"_s);
    presenter.setRisk(u"bogus"_s);
    // Three calls but two changes: to destructive, then back to write. "bogus" means write again,
    // so it sends no signal.
    EXPECT_EQ(risk.count(), 2);

    // Only 30 characters, so it is the 15 line feeds that make it long.
    presenter.setSummary(u"x\n"_s.repeated(15));
    EXPECT_TRUE(presenter.isLong());
    presenter.setSummary(u"short"_s);
    EXPECT_FALSE(presenter.isLong());
    EXPECT_EQ(summary.count(), 2);
    EXPECT_FALSE(ApprovalPresenter::fixedFamily().isEmpty());
}
} // namespace
