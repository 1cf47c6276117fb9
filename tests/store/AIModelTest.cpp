/*
 * Checks the model catalogue against a table written out by hand, so that a change to only one of
 * the two fails. Order counts: row i is compared with the i-th case of the enumeration. The other
 * tests cover what the rows cannot show: near misses of a slug are refused, the lists by class
 * leave out Mix, the classes sort by rank, and no two providers share a colour.
 */
#include "store/AIModel.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace {
using E = ReasoningEffort;
// For models without a choice of effort; their rows pair it with std::nullopt as the default.
const QList<E> none;
const QList<E> lowMediumHigh{E::Low, E::Medium, E::High};
const QList<E> lowToXHigh{E::Low, E::Medium, E::High, E::XHigh};
const QList<E> lowToMax{E::Low, E::Medium, E::High, E::XHigh, E::Max};
// Also compared with allCases<ReasoningEffort>() further down, so it must name every effort in the
// order of the enumeration.
const QList<E> allSix{E::Minimal, E::Low, E::Medium, E::High, E::XHigh, E::Max};

// One expected model. The rows fill it by position, so a field that is added or moved here changes
// the meaning of the values in every row.
struct CatalogueRow {
    AIModel model;
    // Checked both ways: the model must give this text, and this text must give the model.
    QString slug;
    QString displayName;
    AIProvider provider;
    ModelClass modelClass;
    // Lists are compared element by element, so the order counts as well: High before Low would
    // not equal Low before High.
    QList<E> efforts;
    // Empty exactly when the list of efforts is empty, which the test checks for each row.
    std::optional<E> defaultEffort;
    bool seesImages;
    // The bare name; the test puts "ModelLogos/" in front of it.
    QString logo; // empty: none
};

// The catalogue as the product defines it, row by row in catalogue order.
const QList<CatalogueRow> expectedCatalogue{
    {AIModel::Mix, u"vantry/mix"_s, u"Vor"_s, AIProvider::OpenRouter, ModelClass::Free, none, std::nullopt, false, {}},
    {AIModel::AutoFree, u"openrouter/free"_s, u"Random Free Model"_s, AIProvider::OpenRouter, ModelClass::Free, none, std::nullopt, false, {}},
    {AIModel::GptOSS120B, u"openai/gpt-oss-120b"_s, u"ChatGPT oss 120b"_s, AIProvider::OpenAI, ModelClass::Free, lowMediumHigh, E::Medium, false, u"openai"_s},
    {AIModel::GptOSS20B, u"openai/gpt-oss-20b"_s, u"ChatGPT oss 20b"_s, AIProvider::OpenAI, ModelClass::Free, lowMediumHigh, E::Medium, false, u"openai"_s},
    {AIModel::Gemma4_31B, u"google/gemma-4-31b-it"_s, u"Gemma 4 31B"_s, AIProvider::Google, ModelClass::Free, none, std::nullopt, true, u"gemma"_s},
    {AIModel::GeminiFlash38, u"google/gemini-3.8-flash"_s, u"Gemini 3.8 Flash"_s, AIProvider::Google, ModelClass::Standard, lowMediumHigh, E::Medium, true, u"gemini"_s},
    {AIModel::GeminiPro31, u"google/gemini-3.1-pro-preview"_s, u"Gemini 3.1 Pro"_s, AIProvider::Google, ModelClass::Standard, lowMediumHigh, E::Medium, true, u"gemini"_s},
    {AIModel::GeminiFlashLite35, u"google/gemini-3.5-flash-lite"_s, u"Gemini 3.5 Flash Lite"_s, AIProvider::Google, ModelClass::Standard, {E::Minimal, E::Low, E::Medium, E::High}, E::Minimal, true, u"gemini"_s},
    {AIModel::ClaudeOpus55, u"anthropic/claude-opus-5.5"_s, u"Claude Opus 5.5"_s, AIProvider::Anthropic, ModelClass::Standard, lowToMax, E::High, true, u"claude"_s},
    {AIModel::ClaudeOpus5, u"anthropic/claude-opus-5"_s, u"Claude Opus 5"_s, AIProvider::Anthropic, ModelClass::Standard, lowToMax, E::High, true, u"claude"_s},
    {AIModel::ClaudeSonnet55, u"anthropic/claude-sonnet-5.5"_s, u"Claude Sonnet 5.5"_s, AIProvider::Anthropic, ModelClass::Standard, lowToMax, E::High, true, u"claude"_s},
    {AIModel::ClaudeSonnet5, u"anthropic/claude-sonnet-5"_s, u"Claude Sonnet 5"_s, AIProvider::Anthropic, ModelClass::Standard, lowToMax, E::High, true, u"claude"_s},
    {AIModel::MuseGlimmer, u"meta/muse-glimmer-30b"_s, u"Muse Glimmer 30B"_s, AIProvider::Meta, ModelClass::Standard, lowToXHigh, E::Medium, true, u"meta"_s},
    {AIModel::DeepSeekV4Flash, u"deepseek/deepseek-v4-flash"_s, u"DeepSeek V4 Flash"_s, AIProvider::DeepSeek, ModelClass::Standard, {E::High, E::XHigh}, E::High, false, u"deepseek"_s},
    {AIModel::GptSol61, u"openai/gpt-6.1-sol"_s, u"ChatGPT 6.1 Sol"_s, AIProvider::OpenAI, ModelClass::Standard, lowToMax, E::Medium, true, u"openai"_s},
    {AIModel::GptLuna6, u"openai/gpt-6-luna"_s, u"ChatGPT 6 Luna"_s, AIProvider::OpenAI, ModelClass::Standard, lowToMax, E::Medium, true, u"openai"_s},
    {AIModel::GptAstra6, u"openai/gpt-6-astra"_s, u"ChatGPT 6 Astra"_s, AIProvider::OpenAI, ModelClass::Flagship, lowToMax, E::Medium, true, u"openai"_s},
    {AIModel::ClaudeFable51, u"anthropic/claude-fable-5.1"_s, u"Claude Fable 5.1"_s, AIProvider::Anthropic, ModelClass::Flagship, lowToMax, E::High, true, u"claude"_s},
    {AIModel::MuseSpark13, u"meta/muse-spark-1.3"_s, u"Muse Spark 1.3"_s, AIProvider::Meta, ModelClass::Flagship, allSix, E::Medium, true, u"meta"_s},
    {AIModel::Grok47, u"x-ai/grok-4.7"_s, u"Grok 4.7"_s, AIProvider::XAI, ModelClass::Flagship, lowToXHigh, E::High, true, u"grok"_s},
    {AIModel::Grok46, u"x-ai/grok-4.6"_s, u"Grok 4.6"_s, AIProvider::XAI, ModelClass::Flagship, lowToXHigh, E::High, true, u"grok"_s},
    {AIModel::DeepSeekR1, u"deepseek/deepseek-r1-0528"_s, u"DeepSeek R1 0528"_s, AIProvider::DeepSeek, ModelClass::Flagship, none, std::nullopt, false, u"deepseek"_s},
    {AIModel::DeepSeekV4Pro, u"deepseek/deepseek-v4-pro"_s, u"DeepSeek V4 Pro"_s, AIProvider::DeepSeek, ModelClass::Flagship, {E::High, E::XHigh}, E::High, false, u"deepseek"_s},
    {AIModel::GeminiArgon4, u"google/gemini-4-argon"_s, u"Gemini 4 Argon"_s, AIProvider::Google, ModelClass::Standard, lowMediumHigh, E::Medium, true, u"gemini"_s},
    {AIModel::ClaudeHaiku55, u"anthropic/claude-haiku-5.5"_s, u"Claude Haiku 5.5"_s, AIProvider::Anthropic, ModelClass::Standard, lowToMax, E::Medium, true, u"claude"_s},
    {AIModel::MuseSparkOpen, u"meta/muse-spark-open"_s, u"Muse Spark Open"_s, AIProvider::Meta, ModelClass::Standard, lowToXHigh, E::Medium, true, u"meta"_s},
    {AIModel::DeepSeekV41Flash, u"deepseek/deepseek-v4.1-flash"_s, u"DeepSeek V4.1 Flash"_s, AIProvider::DeepSeek, ModelClass::Standard, {E::Low, E::High, E::Max}, E::High, true, u"deepseek"_s},
    {AIModel::DeepSeekV41Flash1017, u"deepseek/deepseek-v4.1-flash-1017"_s, u"DeepSeek V4.1 Flash 1017"_s, AIProvider::DeepSeek, ModelClass::Standard, {E::Low, E::High, E::Max}, E::High, true, u"deepseek"_s},
    {AIModel::MuseWonder, u"meta/muse-wonder"_s, u"Muse Wonder"_s, AIProvider::Meta, ModelClass::Flagship, allSix, E::Medium, true, u"meta"_s},
};
} // namespace

TEST(AIModel, CatalogueMatchesEveryRowInOrder)
{
    const QList<AIModel> cases = allCases<AIModel>();
    // Both sizes are asserted before the loop because it indexes the table with positions from the
    // enumeration: with 30 cases and 29 rows, i = 29 would read past the end. A new model needs a
    // row at its own position and both numbers raised.
    ASSERT_EQ(cases.size(), 29);
    ASSERT_EQ(expectedCatalogue.size(), 29);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const CatalogueRow &row = expectedCatalogue[i];
        // Adds the slug to each failure message, which would otherwise not say which row it came
        // from.
        SCOPED_TRACE(row.slug.toStdString());
        const AIModel model = cases[i];
        EXPECT_EQ(model, row.model);
        EXPECT_EQ(rawValue(model), row.slug);
        EXPECT_EQ(fromRaw<AIModel>(row.slug), row.model);
        EXPECT_EQ(model.displayName(), row.displayName);
        EXPECT_EQ(model.provider(), row.provider);
        EXPECT_EQ(model.modelClass(), row.modelClass);
        EXPECT_EQ(model.supportedEfforts(), row.efforts);
        EXPECT_EQ(model.defaultEffort(), row.defaultEffort);
        EXPECT_EQ(model.seesImages(), row.seesImages);
        // "openai" becomes "ModelLogos/openai", while an empty name must give no value at all and
        // not the bare folder.
        EXPECT_EQ(model.logoName(), row.logo.isEmpty() ? std::nullopt : std::optional(u"ModelLogos/"_s + row.logo));
        // A default exactly when there are efforts, and always one of them.
        EXPECT_EQ(model.defaultEffort().has_value(), !model.supportedEfforts().isEmpty());
        // Reading an empty optional is undefined, so models without efforts skip this check.
        if (model.defaultEffort()) {
            EXPECT_TRUE(model.supportedEfforts().contains(*model.defaultEffort()));
        }
        // Google models: "gemma" for the Gemma slugs, "gemini" for the rest.
        if (model.provider() == AIProvider::Google) {
            // Derived from the slug and not from the row's logo, so a wrong logo entered in both
            // the table and the catalogue still fails. "google/gemma-4-31b-it" gives gemma,
            // "google/gemini-3.8-flash" gives gemini.
            const bool gemma = row.slug.startsWith(u"google/gemma"_s);
            EXPECT_EQ(model.logoName(), gemma ? u"ModelLogos/gemma"_s : u"ModelLogos/gemini"_s);
        }
    }
    EXPECT_TRUE(rawValue(AIModel(AIModel::Mix)).startsWith(u"vantry/"_s));
}

TEST(AIModel, SlugsAreExactWholeAndCaseSensitive)
{
    EXPECT_EQ(fromRaw<AIModel>(u"openai/gpt-oss-120b"), AIModel::GptOSS120B);
    // Apart from the empty text, each differs from the accepted slug in one way: capitals before
    // the slash, capitals after it, no provider part, or a blank at the end. None may be trimmed
    // or corrected into a match.
    for (const auto text : {u"OpenAI/gpt-oss-120b", u"openai/GPT-oss-120b", u"gpt-oss-120b", u"", u"openai/gpt-oss-120b "}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_EQ(fromRaw<AIModel>(text), std::nullopt);
    }
}

TEST(AIModel, ClassListsPartitionEveryModelButMix)
{
    // Mix is of class Free in its row, yet the list must not hold it: the table has five free
    // models and this list four.
    const auto free = AIModel::models(ModelClass::Free);
    EXPECT_EQ(free, (QList<AIModel>{AIModel::AutoFree, AIModel::GptOSS120B, AIModel::GptOSS20B, AIModel::Gemma4_31B}));
    // Only the count is checked here; the joined list below shows which models they are. 4 free,
    // 16 standard and 8 flagship make 28, the 29 cases less Mix.
    EXPECT_EQ(AIModel::models(ModelClass::Standard).size(), 16);
    // The list keeps catalogue order, so MuseWonder comes last although rows of class Standard
    // stand between it and DeepSeekV4Pro.
    EXPECT_EQ(AIModel::models(ModelClass::Flagship),
              (QList<AIModel>{AIModel::GptAstra6, AIModel::ClaudeFable51, AIModel::MuseSpark13, AIModel::Grok47,
                              AIModel::Grok46, AIModel::DeepSeekR1, AIModel::DeepSeekV4Pro, AIModel::MuseWonder}));

    QList<AIModel> joined;
    for (const ModelClass modelClass : allCases<ModelClass>()) {
        for (const AIModel model : AIModel::models(modelClass)) {
            // Shows that each model is listed under the class it reports itself, which the joined
            // list alone could not tell.
            EXPECT_EQ(model.modelClass(), modelClass);
            joined.append(model);
        }
    }
    QList<AIModel> expected = allCases<AIModel>();
    expected.removeOne(AIModel::Mix);
    // The joined list is grouped by class and the expected one is not: GeminiArgon4 comes before
    // GptAstra6 in the first and after it in the second. Sorting by value brings both into the
    // same order and keeps duplicates, so a model listed twice makes 29 entries against 28.
    std::sort(joined.begin(), joined.end(), [](AIModel a, AIModel b) { return a.value() < b.value(); });
    EXPECT_EQ(joined, expected); // every case but Mix, each once
}

TEST(AIModel, SmallEnumerationsReadTheirRawValuesExactly)
{
    // A new provider changes this number and the count of colours in the last test.
    EXPECT_EQ(allCases<AIProvider>().size(), 7);
    EXPECT_EQ(fromRaw<AIProvider>(u"xAI"), AIProvider::XAI);
    // Raw values differ in style: providers are written with capitals, as "xAI" and "DeepSeek",
    // efforts and classes in small letters. A reader that ignored case would pass the positive
    // checks and fail on "xai" and "Free".
    EXPECT_EQ(fromRaw<AIProvider>(u"xai"), std::nullopt);
    EXPECT_EQ(rawValue(AIProvider::DeepSeek), u"DeepSeek"_s);
    EXPECT_EQ(fromRaw<ReasoningEffort>(u"xhigh"), ReasoningEffort::XHigh);
    EXPECT_EQ(fromRaw<ReasoningEffort>(u"x-high"), std::nullopt);
    EXPECT_EQ(allCases<ReasoningEffort>(), allSix);
    EXPECT_EQ(fromRaw<ModelClass>(u"flagship"), ModelClass::Flagship);
    EXPECT_EQ(fromRaw<ModelClass>(u"Free"), std::nullopt);
}

TEST(AIModel, ModelClassesSortFreeStandardFlagship)
{
    EXPECT_LT(ModelClass::Free, ModelClass::Flagship);
    // Starts neither sorted nor reversed, so neither leaving the list alone nor turning it round
    // would pass.
    QList<ModelClass> classes{ModelClass::Flagship, ModelClass::Free, ModelClass::Standard};
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (QList<ModelClass>{ModelClass::Free, ModelClass::Standard, ModelClass::Flagship}));
}

TEST(AIModel, ProvidersHaveTheirMarkColours)
{
    EXPECT_EQ(providerColor(AIProvider::Anthropic), QColor::fromRgbF(0.89f, 0.45f, 0.13f));
    EXPECT_EQ(providerColor(AIProvider::XAI), QColor::fromRgbF(0.85f, 0.85f, 0.85f));
    // The set keeps one entry for each different colour at 8 bits a channel. Seven entries for
    // seven providers mean that no two share one, though only two colours are checked by value.
    QSet<QRgb> distinct;
    for (const AIProvider provider : allCases<AIProvider>())
        distinct.insert(providerColor(provider).rgb());
    EXPECT_EQ(distinct.size(), 7);
}
