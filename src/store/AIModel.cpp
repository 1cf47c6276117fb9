/*
 * Answers questions about a model from its row in the compiled-in catalogue. The numeric value of
 * a case is also the index of its row, so a lookup needs no search, and compile-time checks tie
 * the order of the rows and their default efforts to what the lookups expect. Effort support is a
 * bit mask in the row; both the yes-or-no answer and the list of levels come from it.
 */
#include "store/AIModel.h"

using namespace Qt::StringLiterals;

namespace {
constexpr bool tableFollowsCases()
{
    // Swapping the rows of Grok47 and Grok46 would put case 20 at index 19 and stop the build
    // here, instead of giving each model the other's name and slug.
    for (std::size_t i = 0; i < catalogue::entries.size(); ++i) {
        if (std::size_t(catalogue::entries[i].model) != i)
            return false;
    }
    return true;
}
static_assert(tableFollowsCases(), "catalogue rows must be in the order of AIModel::Case");

constexpr bool defaultsAreSupported()
{
    for (const auto &entry : catalogue::entries) {
        const bool hasEfforts = entry.efforts != catalogue::noEfforts;
        if (hasEfforts != entry.defaultEffort.has_value())
            return false;
        // For lowHighMax the mask is 2 + 8 + 32 = 42: a default of High (8) passes, while Medium
        // (4) shares no bit with it and fails the build.
        if (entry.defaultEffort && !(entry.efforts & catalogue::effortBit(*entry.defaultEffort)))
            return false;
    }
    return true;
}
static_assert(defaultsAreSupported(), "a model has a default effort exactly when it has efforts, among them");

const catalogue::Entry &entry(AIModel model)
{
    return catalogue::entries[model.value()];
}
} // namespace

QColor providerColor(AIProvider provider)
{
    switch (provider) {
    case AIProvider::OpenRouter:
        return QColor(175, 82, 222); // the desktop's standard purple
    case AIProvider::OpenAI:
        return QColor::fromRgbF(0.18f, 0.80f, 0.44f);
    case AIProvider::Anthropic:
        return QColor::fromRgbF(0.89f, 0.45f, 0.13f);
    case AIProvider::Google:
        return QColor::fromRgbF(0.26f, 0.52f, 0.96f);
    case AIProvider::XAI:
        return QColor::fromRgbF(0.85f, 0.85f, 0.85f);
    case AIProvider::Meta:
        return QColor::fromRgbF(0.00f, 0.47f, 1.00f);
    case AIProvider::DeepSeek:
        return QColor::fromRgbF(0.30f, 0.40f, 0.95f);
    }
    // Reached only by a value outside the enumeration; the colour is then invalid.
    return {};
}

QList<AIModel> AIModel::models(ModelClass modelClass)
{
    QList<AIModel> result;
    for (const auto &row : catalogue::entries) {
        // The row of Mix is classed Free, so the class test alone would list it among the free
        // models.
        if (row.model != Mix && row.modelClass == modelClass)
            result.append(row.model);
    }
    return result;
}

QString displayName(ReasoningEffort effort)
{
    switch (effort) {
    case ReasoningEffort::Minimal:
        return u"Minimal"_s;
    case ReasoningEffort::Low:
        return u"Low"_s;
    case ReasoningEffort::Medium:
        return u"Medium"_s;
    case ReasoningEffort::High:
        return u"High"_s;
    case ReasoningEffort::XHigh:
        return u"Extra high"_s;
    case ReasoningEffort::Max:
        return u"Max"_s;
    }
    return {};
}

QString AIModel::displayName() const
{
    return QStringView(entry(*this).displayName).toString();
}

AIProvider AIModel::provider() const
{
    return entry(*this).provider;
}

ModelClass AIModel::modelClass() const
{
    return entry(*this).modelClass;
}

QList<ReasoningEffort> AIModel::supportedEfforts() const
{
    QList<ReasoningEffort> efforts;
    // The result takes its order from allCases, not from the mask.
    for (const ReasoningEffort effort : allCases<ReasoningEffort>()) {
        if (supports(effort))
            efforts.append(effort);
    }
    return efforts;
}

bool AIModel::supports(ReasoningEffort effort) const
{
    return entry(*this).efforts & catalogue::effortBit(effort);
}

std::optional<ReasoningEffort> AIModel::defaultEffort() const
{
    return entry(*this).defaultEffort;
}

bool AIModel::seesImages() const
{
    return entry(*this).seesImages;
}

std::optional<QString> AIModel::logoName() const
{
    const auto family = entry(*this).logoFamily;
    // Without this test a model with no family would get the bare prefix as its logo name.
    if (family.empty())
        return std::nullopt;
    return u"ModelLogos/"_s + QStringView(family).toString();
}
