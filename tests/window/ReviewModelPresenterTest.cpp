/*
 * Checks the choice of a model for a review, apart from any window: what is offered, which model
 * it starts on and what a build does with it. The fixture hands the presenter a chat that already
 * holds an answer. Starting a review on that chat gives the presenter a choice, picking changes
 * it, and building or cancelling ends the pending review. The chat and the presenter share only
 * the chat's view model, and the scripted client records which model was asked.
 */
#include "window/ReviewModelPresenter.h"

#include "chat/ChatFixture.h"
#include "core/RawEnum.h"

#include <QSignalSpy>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace {
class ReviewModelPresenterTest : public ChatFixture
{
protected:
    // A chat that made something, so that the review may be asked for.
    ChatViewModel &madeSomething()
    {
        ChatViewModel &chat = make();
        chat.open(stored({said(u"build a timer page"_s), said(u"Here it is."_s, MessageRole::Assistant)}));
        // One presenter serves the whole test while the table below makes a new chat for each row,
        // so it has to be pointed at the newest one.
        presenter.setViewModel(&chat);
        return chat;
    }

    ReviewModelPresenter presenter;
};
} // namespace

TEST_F(ReviewModelPresenterTest, FreeThenPaidInCatalogueOrder)
{
    const QList<ReviewModelPresenter::Section> sections = ReviewModelPresenter::catalogue();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections.at(0).title, u"Free"_s);
    EXPECT_EQ(sections.at(0).models, AIModel::models(ModelClass::Free));
    EXPECT_EQ(sections.at(1).title, u"Paid"_s);
    // The expected list is joined from the two classes in this order, so it fails if paid models
    // are mixed or flagship ones come first.
    EXPECT_EQ(sections.at(1).models,
              AIModel::models(ModelClass::Standard) + AIModel::models(ModelClass::Flagship));
    // Every model but Vor, each once.
    QList<AIModel> listed = sections.at(0).models + sections.at(1).models;
    EXPECT_FALSE(listed.contains(AIModel::Mix));
    EXPECT_EQ(listed.size(), allCases<AIModel>().size() - 1);
    // Standard models come before flagship ones, whatever the catalogue's order.
    const qsizetype lastStandard = sections.at(1).models.lastIndexOf(AIModel::GeminiArgon4);
    const qsizetype firstFlagship = sections.at(1).models.indexOf(AIModel::GptAstra6);
    EXPECT_LT(lastStandard, firstFlagship);

    // The views' form: titles, slugs and names.
    const QVariantList forViews = ReviewModelPresenter::sections();
    ASSERT_EQ(forViews.size(), 2);
    const QVariantMap free = forViews.at(0).toMap();
    EXPECT_EQ(free.value(u"title"_s).toString(), u"Free"_s);
    const QVariantMap first = free.value(u"models"_s).toList().constFirst().toMap();
    // Compared with the typed catalogue and not with fixed text, so the two forms must agree
    // whichever model is listed first.
    EXPECT_EQ(first.value(u"slug"_s).toString(), rawValue(sections.at(0).models.constFirst()));
    EXPECT_EQ(first.value(u"name"_s).toString(), sections.at(0).models.constFirst().displayName());
}

TEST_F(ReviewModelPresenterTest, OpensOnTheChatsModelWithVorReplaced)
{
    // The model the chat has selected and the one the review should open on. Mix is missing from
    // the catalogue and so needs another model in its place, while AutoFree is listed and stays as
    // it is.
    struct Row {
        const char *name;
        AIModel selected;
        AIModel choice;
    };
    const Row rows[] = {
        {"a Claude model", AIModel::ClaudeSonnet5, AIModel::ClaudeSonnet5},
        {"Vor", AIModel::Mix, AIModel::GptOSS120B},
        {"the random free model", AIModel::AutoFree, AIModel::AutoFree},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChatViewModel &chat = madeSomething();
        chat.setSelectedModel(row.selected);
        // There is no choice until a review is started. From the second row on this also shows
        // that the pending review of the previous chat does not carry over to a new one.
        EXPECT_FALSE(presenter.choice());
        chat.startReview();
        ASSERT_TRUE(chat.reviewPending());
        EXPECT_EQ(presenter.choice(), row.choice);
        EXPECT_EQ(presenter.choiceSlug(), rawValue(row.choice));
    }
}

TEST_F(ReviewModelPresenterTest, ChoiceIsTheSheetsOwnAndBuildLeavesTheChatsModel)
{
    ChatViewModel &chat = madeSomething();
    chat.setSelectedModel(AIModel::ClaudeSonnet5);
    chat.startReview();
    // Made after the review has started, so that setting the first choice is not counted and the
    // one signal expected comes from pick().
    QSignalSpy choices(&presenter, &ReviewModelPresenter::choiceChanged);
    presenter.pick(rawValue(AIModel(AIModel::GeminiPro31)));
    EXPECT_EQ(presenter.choice(), AIModel::GeminiPro31);
    EXPECT_EQ(choices.size(), 1);
    // A slug that names no model is ignored and the earlier choice stays.
    presenter.pick(u"no/such-model"_s);
    EXPECT_EQ(presenter.choice(), AIModel::GeminiPro31);
    EXPECT_EQ(chat.selectedModel(), AIModel::ClaudeSonnet5);

    // The reply must be in place before build(), which sends the request.
    client.replies = {ScriptedModelClient::answer(u"```html\n<html><title>x</title></html>\n```"_s)};
    presenter.build();
    // The pending review ends as soon as the build starts, while the answer is still awaited
    // further down.
    EXPECT_FALSE(chat.reviewPending());
    EXPECT_EQ(chat.selectedModel(), AIModel::ClaudeSonnet5);
    ASSERT_TRUE(testsupport::waitUntil([&chat] { return !chat.isLoading(); }));
    ASSERT_EQ(client.chats.size(), 1);
    // The first part of a recorded request is the model it went to: the picked one, although the
    // chat's selected model is unchanged.
    EXPECT_EQ(client.chats.constFirst().first, AIModel::GeminiPro31);

    // Opened again, it starts from the chat's model, not the last choice.
    chat.startReview();
    EXPECT_EQ(presenter.choice(), AIModel::ClaudeSonnet5);
    presenter.cancel();
    EXPECT_FALSE(chat.reviewPending());
}
