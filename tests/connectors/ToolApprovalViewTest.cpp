// The approval sheet of the real window, one risk at a time.
#include "window/WindowView.h"

#include "core/RawEnum.h"
#include "window/ApprovalPresenter.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
// Tests drive the sheet through ask() and must see it closed before asking again, since a sheet
// left open from an earlier call would satisfy the first wait at once.
class ToolApprovalViewTest : public WindowViewFixture
{
protected:
    // The property is looked up by name, so a renamed one gives an invalid QVariant that reads as
    // false: waits for an open sheet would then run out, and waits for a closed one would pass at
    // once.
    [[nodiscard]] bool sheetOpen() const { return find(u"approvalSheet"_s)->property("opened").toBool(); }

    // Returns void because ASSERT_TRUE leaves the function with a bare return. The call gets a
    // fresh id each time, so two questions with the same risk and summary are still different
    // calls.
    void ask(ConnectorRisk risk, const QString &summary)
    {
        state->setPendingApproval(PendingToolCall{QUuid::createUuid(), u"tool"_s, summary, risk});
        ASSERT_TRUE(testsupport::waitUntil([this] { return sheetOpen(); }));
        // Being open is not enough: a key sent before the sheet holds the focus would go to
        // another item.
        ASSERT_TRUE(testsupport::waitUntil([this] { return item(u"ToolApprovalView"_s)->hasActiveFocus(); }));
    }
};

// Has no default case, so that a compiler can warn when a new risk has no sample text; the empty
// string at the end is only for a value outside the enumerators.
QString summaryOf(ConnectorRisk risk)
{
    switch (risk) {
    case ConnectorRisk::Read:
        return u"Read the last 20 messages in #general."_s;
    case ConnectorRisk::Write:
        return u"Create the issue “Fix the login page” in the project Web."_s;
    case ConnectorRisk::Outbound:
        return u"Send an email to ana@example.com: “The report is attached.”"_s;
    case ConnectorRisk::Destructive:
        return u"Refund $120.00 to the customer Ana Lima."_s;
    case ConnectorRisk::Automation:
        return u"Run this AppleScript on your computer:\n\ntell application \"Keynote\"\n    activate\nend tell"_s;
    case ConnectorRisk::Edit:
        return u"Edit notes.txt\n\n--- notes.txt\n+++ notes.txt\n-old line\n+new line"_s;
    }
    return {};
}
} // namespace

// The expected label, button title and font come from ApprovalPresenter, so this checks that the
// view shows what the presenter says, not the wording itself.
TEST_F(ToolApprovalViewTest, EachRiskDarkAndLight)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        show(appearance);
        // Going through all the enumerators brings a newly added risk under the test without a
        // change here.
        for (const ConnectorRisk risk : allCases<ConnectorRisk>()) {
            SCOPED_TRACE((rawValue(risk) + u' ' + scheme).toStdString());
            const ApprovalPresenter::Look look = ApprovalPresenter::look(risk);
            ask(risk, summaryOf(risk));
            EXPECT_EQ(item(u"approvalLabel"_s)->property("text").toString(), look.label);
            EXPECT_EQ(item(u"approvalSummary"_s)->property("text").toString(), summaryOf(risk));
            EXPECT_EQ(item(u"allowButton"_s)->property("text").toString(), look.allowTitle);
            EXPECT_EQ(item(u"approvalUndoNote"_s)->isVisible(), risk == ConnectorRisk::Destructive);
            // Compares two booleans, so it fails both when a monospaced look has another font and
            // when a normal look has the fixed one.
            EXPECT_EQ(item(u"approvalSummary"_s)->property("font").value<QFont>().family()
                          == ApprovalPresenter::fixedFamily(),
                      look.monospaced);
            // These samples must stay below 280, the height at which the box stops growing for a
            // long summary.
            EXPECT_LT(item(u"approvalSummaryScroll"_s)->height(), 280);
            shoot(u"tool-approval-"_s + rawValue(risk) + u'-' + scheme);
            click(u"denyButton"_s);
            // Without this wait the next ask() could take the closing sheet for its own.
            ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
        }
    }
}

TEST_F(ToolApprovalViewTest, ALongSummaryScrollsInAFixedBox)
{
    show(AppAppearance::Dark);
    // Forty lines overflow the box as soon as a line is taller than 7 units, as 40 × 7 = 280.
    ask(ConnectorRisk::Edit, u"+ a changed line\n"_s.repeated(40));
    EXPECT_EQ(item(u"approvalSummaryScroll"_s)->height(), 280);
    shoot(u"tool-approval-long-dark"_s);
}

// Return allows only a non-alarming action, and only while the sheet has focus.
TEST_F(ToolApprovalViewTest, ReturnAllowsWhatIsNotAlarmingWhileTheSheetHasFocus)
{
    show(AppAppearance::Dark);
    QSignalSpy decided(state.get(), &ChatWindowState::approvalDecided);
    const std::pair<ConnectorRisk, bool> rows[] = {
        {ConnectorRisk::Write, true},
        {ConnectorRisk::Edit, true},
        {ConnectorRisk::Outbound, false},
        {ConnectorRisk::Destructive, false},
        {ConnectorRisk::Automation, false},
    };
    for (const auto &[risk, allows] : rows) {
        SCOPED_TRACE(rawValue(risk).toStdString());
        // The previous row left one decision in the spy; uncleared, the Edit row would count 2
        // after the Write row's 1.
        decided.clear();
        ask(risk, u"Do it"_s);
        QTest::keyClick(view.get(), Qt::Key_Return);
        // Lets queued events run first, so that a decision made late would still be seen by the
        // checks below.
        QCoreApplication::processEvents();
        if (allows) {
            ASSERT_EQ(decided.size(), 1);
            EXPECT_TRUE(decided.at(0).at(0).toBool());
            ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
        } else {
            EXPECT_TRUE(decided.isEmpty());
            EXPECT_TRUE(sheetOpen());
            // Where Return is refused the button must still allow, and the click also closes the
            // sheet for the next row.
            click(u"allowButton"_s);
            ASSERT_EQ(decided.size(), 1);
            EXPECT_TRUE(decided.at(0).at(0).toBool());
            ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
        }
    }

    // With the composer focused, Return is the composer's.
    decided.clear();
    // Write is a risk that Return allowed above, so only the moved focus can explain why nothing
    // is decided here.
    ask(ConnectorRisk::Write, u"Do it"_s);
    QQuickItem *composer = item(u"composerField"_s);
    composer->forceActiveFocus();
    ASSERT_TRUE(composer->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(decided.isEmpty());
    EXPECT_TRUE(sheetOpen());
    click(u"denyButton"_s);
    ASSERT_EQ(decided.size(), 1);
    EXPECT_FALSE(decided.at(0).at(0).toBool());
}
