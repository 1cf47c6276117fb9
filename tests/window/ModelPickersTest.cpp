/*
 * Checks model and mode choice from the menu's rows to the state they change. The menu tests need
 * no window state: they walk the sections as one flat list and pass each option's slug to the logo
 * source. The fixture tests act through the pickers and read the outcome from the view model, and
 * for the mode from the saved defaults too. Their steps build on each other, since later checks
 * rely on the mode or model chosen before.
 */
#include "WindowFixture.h"

#include "platform/SystemSymbols.h"
#include "store/EffortPreferences.h"
#include "store/ModelLogoSource.h"
#include "window/ModelMenuModel.h"
#include "window/ModelPickers.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

TEST(ModelMenuModel, SectionsFollowTheCatalogue)
{
    using M = AIModel;
    // Order counts here, both of the sections and of the models inside them, because the lists are
    // compared element by element.
    const QList<ModelMenuModel::Section> expected{
        {u"Automatic"_s, {M::Mix}},
        {u"Free"_s, {M::AutoFree, M::GptOSS120B, M::GptOSS20B, M::Gemma4_31B}},
        {u"Standard & Chat"_s,
         {M::GeminiFlash38, M::GeminiPro31, M::GeminiFlashLite35, M::ClaudeOpus55, M::ClaudeOpus5, M::ClaudeSonnet55,
          M::ClaudeSonnet5, M::MuseGlimmer, M::DeepSeekV4Flash, M::GptSol61, M::GptLuna6, M::GeminiArgon4,
          M::ClaudeHaiku55, M::MuseSparkOpen, M::DeepSeekV41Flash, M::DeepSeekV41Flash1017}},
        {u"Flagship"_s,
         {M::GptAstra6, M::ClaudeFable51, M::MuseSpark13, M::Grok47, M::Grok46, M::DeepSeekR1, M::DeepSeekV4Pro,
          M::MuseWonder}},
    };
    EXPECT_EQ(ModelMenuModel::sections(), expected);

    // The rows: each heading, then its models by name and raw value; every model once.
    ModelMenuModel menu;
    QAbstractItemModelTester tester(&menu, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Counts headings and options together. Automatic is row 0 and Mix row 1, Free is row 2 with
    // its four models at 3 to 6, and the next heading is row 7.
    int row = 0;
    QSet<QString> slugs;
    for (const auto &section : expected) {
        const QModelIndex heading = menu.index(row++);
        EXPECT_TRUE(heading.data(ModelMenuModel::IsHeadingRole).toBool());
        EXPECT_EQ(heading.data(ModelMenuModel::TitleRole).toString(), section.title);
        // A heading has no slug, so it names no model to choose.
        EXPECT_TRUE(heading.data(ModelMenuModel::SlugRole).toString().isEmpty());
        for (const AIModel model : section.models) {
            const QModelIndex option = menu.index(row++);
            EXPECT_FALSE(option.data(ModelMenuModel::IsHeadingRole).toBool());
            EXPECT_EQ(option.data(ModelMenuModel::TitleRole).toString(), model.displayName());
            slugs.insert(option.data(ModelMenuModel::SlugRole).toString());
        }
    }
    EXPECT_EQ(menu.rowCount(), row);
    // The set drops repeats, so a model listed twice or left out makes it smaller than the enum. A
    // newly added model must therefore be put in a section.
    EXPECT_EQ(slugs.size(), allCases<AIModel>().size());
}

TEST(ModelMenuModel, EachRowShowsItsMakersLogoOrASymbol)
{
    ModelMenuModel menu;
    // One source serves all the rows, so each setModel() must also clear what the previous model
    // left behind.
    ModelLogoSource logo;
    for (int row = 0; row < menu.rowCount(); ++row) {
        const QModelIndex index = menu.index(row);
        if (index.data(ModelMenuModel::IsHeadingRole).toBool())
            continue;
        const auto model = fromRaw<AIModel>(index.data(ModelMenuModel::SlugRole).toString());
        // Stops here if the slug doesn't parse back to a model, as the lines below dereference it.
        ASSERT_TRUE(model.has_value());
        SCOPED_TRACE(rawValue(*model).toStdString());
        logo.setModel(rawValue(*model));
        if (*model == AIModel::Mix) {
            EXPECT_EQ(logo.symbol(), SystemSymbols::glyph(u"arrow.triangle.merge"));
        } else if (*model == AIModel::AutoFree) {
            EXPECT_EQ(logo.symbol(), SystemSymbols::glyph(u"shuffle"));
        } else {
            EXPECT_EQ(logo.image(), QUrl(u"qrc:/vantry/"_s + model->logoName().value_or(QString()) + u".svg"_s));
            // The AutoFree row comes right before GptOSS120B, so this also shows that the shuffle
            // symbol is gone once a model with a logo is set.
            EXPECT_TRUE(logo.symbol().isEmpty());
        }
        EXPECT_EQ(logo.hasImage(), *model != AIModel::Mix && *model != AIModel::AutoFree);
    }
}

namespace {
class ModelPickersTest : public WindowFixture
{
protected:
    ModelPickersTest() { makeState(); }
    ModelPickers &pickers() const { return *state->pickers(); }
};
} // namespace

TEST_F(ModelPickersTest, EachModeShowsItsMenuAndTheViewModelKeepsEachChoice)
{
    struct Row {
        QString mode;
        ModelPickers::ModelMenu menu;
        QString title;
        QString help;
    };
    // Code and chat share the text menu. Chat comes last, so the loop leaves the app in chat mode
    // for the check after it.
    const Row rows[] = {
        {u"photo"_s, ModelPickers::ModelMenu::Image, u"Vantry Photo"_s, u"Generates images from a description."_s},
        {u"video"_s, ModelPickers::ModelMenu::Video, u"Vantry Video"_s, u"Generates short video clips."_s},
        {u"code"_s, ModelPickers::ModelMenu::Text, u"Vantry Code"_s, u"Reads and edits code on your computer."_s},
        {u"chat"_s, ModelPickers::ModelMenu::Text, u"Vantry"_s, u"Ask anything."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode.toStdString());
        pickers().chooseMode(row.mode);
        EXPECT_EQ(vm().mode(), fromRaw<AppMode>(row.mode));
        // The mode is saved under its raw string, the same one given to chooseMode().
        EXPECT_EQ(defaults.string(u"app_mode"_s), row.mode);
        EXPECT_EQ(pickers().modelMenu(), row.menu);
        EXPECT_EQ(pickers().modeTitle(), row.title);
        EXPECT_EQ(pickers().modeHelp(), row.help);
        EXPECT_EQ(pickers().codeMode(), row.mode == u"code"_s);
    }
    // An unknown mode name leaves the app in chat, where the loop ended.
    pickers().chooseMode(u"voduzo"_s);
    EXPECT_EQ(vm().mode(), AppMode::Chat);

    // The position in these lists is the index the choose functions take, so reordering the names
    // changes what a number selects.
    EXPECT_EQ(ModelPickers::imageModels(),
              (QStringList{u"ChatGPT Image 2"_s, u"Nano Banana 2"_s, u"Muse Image"_s, u"Nano Banana Pro"_s}));
    EXPECT_EQ(ModelPickers::videoModels(), (QStringList{u"Veo 3.1 Lite"_s, u"Grok Imagine Video"_s, u"Veo 3.1 Fast"_s,
                                                        u"Sora 2 Pro"_s, u"Veo 3.1"_s}));
    pickers().chooseImageModel(3);
    pickers().chooseVideoModel(1);
    // Five names give the indexes 0 to 4. Index 5 is one past the end and is ignored, so the
    // earlier choice of 1, Grok Imagine Video, stays.
    pickers().chooseVideoModel(5);
    pickers().chooseModel(rawValue(AIModel(AIModel::Grok47)));
    EXPECT_EQ(vm().selectedImageModel(), ImageModel::NanoBananaPro);
    EXPECT_EQ(pickers().selectedImageModel(), 3);
    EXPECT_EQ(vm().selectedVideoModel(), VideoModel::GrokImagine);
    EXPECT_EQ(pickers().selectedVideoModel(), 1);
    EXPECT_EQ(vm().selectedModel(), AIModel::Grok47);
    EXPECT_EQ(pickers().selectedModelName(), AIModel(AIModel::Grok47).displayName());
}

TEST_F(ModelPickersTest, ChoosingTheCurrentModeOrModelAgainRunsItsChangeAgain)
{
    // The current mode again: a terminal chat open in chat mode gives way to a new chat.
    ASSERT_EQ(vm().mode(), AppMode::Chat);
    vm().openTerminalChat(terminalChat());
    ASSERT_TRUE(vm().terminalChat().has_value());
    // The mode value doesn't change here, so a handler that ran only on a real change would leave
    // the terminal chat open.
    pickers().chooseMode(u"chat"_s);
    EXPECT_FALSE(vm().terminalChat().has_value());
    EXPECT_FALSE(vm().currentConversationID().has_value());

    // The selected model again: its effort goes back to the saved preference.
    const AIModel model = AIModel::ClaudeSonnet55;
    // At least two efforts are needed, or there would be none to move to besides the preferred
    // one.
    ASSERT_GE(model.supportedEfforts().size(), 2);
    pickers().chooseModel(rawValue(model));
    const auto preferred = EffortPreferences::effort(model, defaults);
    // Takes the first supported effort unless that is the preferred one, then the last. With
    // efforts A and B and A preferred, this gives B.
    const ReasoningEffort other =
        model.supportedEfforts().constFirst() == preferred ? model.supportedEfforts().constLast() : model.supportedEfforts().constFirst();
    // Setting the effort this way doesn't overwrite the saved preference, as choosing the model
    // again still brings the preferred one back.
    vm().setSelectedEffort(other);
    // Built after the effort was moved away, so the single signal expected below is the one from
    // restoring it.
    QSignalSpy effort(&vm(), &ChatViewModel::selectedEffortChanged);
    pickers().chooseModel(rawValue(model));
    EXPECT_EQ(vm().selectedModel(), model);
    EXPECT_EQ(vm().selectedEffort(), preferred);
    EXPECT_EQ(effort.size(), 1);
}
