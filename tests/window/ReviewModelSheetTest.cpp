/*
 * Drives the sheet for choosing a review model with real clicks and keys, over a chat that already
 * has an answer. Each test opens it through showReview(), looks at which row carries the
 * checkmark, and leaves by building or by cancelling. The outcome is then read from the view model
 * and from the scripted client, which records the requests made.
 */
#include "WindowView.h"

#include "core/RawEnum.h"

using namespace Qt::StringLiterals;

namespace {
// The review model sheet of the real window, over a chat that made something.
class ReviewModelSheetTest : public WindowViewFixture
{
protected:
    void showReview(AIModel selected, AppAppearance appearance = AppAppearance::Dark)
    {
        // The old window goes before the state it reads.
        view.reset();
        // A new state for each call, so a second appearance starts with no review pending and no
        // model left from the first.
        makeState();
        const Conversation conversation = stored({said(u"build a timer page"_s), said(u"Here it is."_s, MessageRole::Assistant)});
        vm().select(conversation.id);
        vm().setSelectedModel(selected);
        show(appearance);
        vm().startReview();
        ASSERT_TRUE(testsupport::waitUntil([this] { return sheetOpen(); }));
    }

    // Read from the sheet's own property and not from the view model, so the tests see the sheet
    // itself open and close.
    [[nodiscard]] bool sheetOpen() const { return find(u"reviewSheet"_s)->property("opened").toBool(); }
    [[nodiscard]] static QString rowName(AIModel model) { return u"reviewRow:"_s + rawValue(model); }
    // False also when the model has no row, so a true result proves both the row and its mark.
    [[nodiscard]] bool checked(AIModel model) const
    {
        QQuickItem *row = item(rowName(model));
        return row && row->findChild<QQuickItem *>(u"reviewCheckmark"_s)->isVisible();
    }
};
} // namespace

TEST_F(ReviewModelSheetTest, VorOpensOnItsStandInDarkAndLight)
{
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const QString scheme = appearance == AppAppearance::Dark ? u"dark"_s : u"light"_s;
        SCOPED_TRACE(scheme.toStdString());
        showReview(AIModel::Mix, appearance);
        EXPECT_TRUE(checked(AIModel::GptOSS120B));
        // Mix cannot be picked by hand either, since it has no row at all.
        EXPECT_EQ(item(rowName(AIModel::Mix)), nullptr);
        EXPECT_TRUE(item(u"buildReviewButton"_s)->isEnabled());
        shoot(u"review-sheet-vor-"_s + scheme);
        // Escape counts as cancelling: the pending review is dropped and no request goes out. The
        // client is not cleared between the appearances, so the last check covers both.
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
        EXPECT_FALSE(vm().reviewPending());
        EXPECT_TRUE(client.chats.isEmpty());
    }
}

TEST_F(ReviewModelSheetTest, APressedRowIsTheOnlyChoiceAndReturnBuildsWithIt)
{
    showReview(AIModel::ClaudeSonnet5);
    EXPECT_TRUE(checked(AIModel::ClaudeSonnet5));
    click(rowName(AIModel::GeminiPro31));
    EXPECT_TRUE(checked(AIModel::GeminiPro31));
    // Checked as well as the new row, because a mark left behind would show two choices.
    EXPECT_FALSE(checked(AIModel::ClaudeSonnet5));

    // Set before the key press, since Return starts the build and the request needs its answer
    // ready.
    client.replies = {ScriptedModelClient::answer(u"```html\n<html><title>x</title></html>\n```"_s)};
    QTest::keyClick(view.get(), Qt::Key_Return);
    // The sheet closes and the answer arrives at different moments, so each has its own wait
    // before the request is examined.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
    ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
    ASSERT_EQ(client.chats.size(), 1);
    EXPECT_EQ(client.chats.constFirst().first, AIModel::GeminiPro31);
    // The chat keeps its own model.
    EXPECT_EQ(vm().selectedModel(), AIModel::ClaudeSonnet5);
}

TEST_F(ReviewModelSheetTest, CancelClosesWithoutBuilding)
{
    showReview(AIModel::ClaudeSonnet5);
    click(u"cancelReviewButton"_s);
    // Waits for the sheet to close, then checks that the button had the same effect as Escape:
    // nothing pending and nothing sent.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !sheetOpen(); }));
    EXPECT_FALSE(vm().reviewPending());
    EXPECT_TRUE(client.chats.isEmpty());
}
