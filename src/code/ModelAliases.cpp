/*
 * Maps what a user types after a model command to a model, using one fixed table of short names.
 * resolve goes through the table twice, first for an exact name and then for an unambiguous
 * beginning, and closest ranks the table's names by edit distance to offer suggestions. Typed text
 * is lower-cased before comparing but the aliases are not, so aliases in the table must be written
 * in lower case.
 */
#include "code/ModelAliases.h"

#include "core/Text.h"

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace ModelAliases {

const QList<Row> &table()
{
    // Built on the first call and then shared. Row order matters: it decides between exact matches
    // and breaks ties in closest.
    static const QList<Row> rows{
        {AIModel::GptOSS120B, {u"oss"_s, u"gpt-oss"_s, u"free"_s}},
        {AIModel::GptOSS20B, {u"oss-20b"_s}},
        {AIModel::Gemma4_31B, {u"gemma"_s}},
        {AIModel::AutoFree, {u"random"_s}},
        {AIModel::ClaudeSonnet55, {u"sonnet"_s, u"sonnet-5.5"_s}},
        {AIModel::ClaudeSonnet5, {u"sonnet-5"_s, u"claude"_s}},
        {AIModel::ClaudeOpus55, {u"opus"_s, u"opus-5.5"_s}},
        {AIModel::ClaudeOpus5, {u"opus-5"_s}},
        {AIModel::ClaudeHaiku55, {u"haiku"_s}},
        {AIModel::GeminiPro31, {u"gemini"_s, u"gemini-pro"_s}},
        {AIModel::GeminiFlash38, {u"flash"_s, u"gemini-flash"_s}},
        {AIModel::GeminiFlashLite35, {u"flash-lite"_s}},
        {AIModel::MuseGlimmer, {u"glimmer"_s}},
        {AIModel::DeepSeekV4Flash, {u"deepseek-flash"_s}},
        {AIModel::GptSol61, {u"sol"_s, u"gpt-6.1"_s}},
        {AIModel::GptLuna6, {u"luna"_s}},
        {AIModel::ClaudeFable51, {u"fable"_s}},
        {AIModel::GptAstra6, {u"gpt"_s, u"astra"_s, u"gpt-6"_s}},
        {AIModel::Grok47, {u"grok"_s, u"grok-4.7"_s}},
        {AIModel::Grok46, {u"grok-4.6"_s}},
        {AIModel::MuseSpark13, {u"spark"_s, u"muse"_s}},
        {AIModel::DeepSeekV4Pro, {u"deepseek"_s, u"deepseek-pro"_s}},
        {AIModel::DeepSeekR1, {u"r1"_s}},
        {AIModel::Mix, {u"mix"_s, u"auto"_s}},
    };
    return rows;
}

namespace {
// Only blanks and tabs are trimmed: a name with a line break in it is not a name.
QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text.at(start) == u' ' || text.at(start) == u'\t'))
        ++start;
    while (end > start && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    return text.mid(start, end - start);
}

bool anyEquals(const QStringList &names, const QString &name)
{
    return std::any_of(names.begin(), names.end(), [&name](const QString &alias) { return alias == name; });
}

bool anyStartsWith(const QStringList &names, const QString &name)
{
    return std::any_of(names.begin(), names.end(), [&name](const QString &alias) { return alias.startsWith(name); });
}
} // namespace

std::optional<AIModel> resolve(const QString &typed)
{
    // Trimmed and lower-cased once, so " Opus" is looked up as "opus".
    const QString name = trimmedBlanks(typed).toLower();
    if (name.isEmpty())
        return std::nullopt;
    // Exact names go first because many are also the beginning of others: "gpt" is an alias of one
    // row, but also begins "gpt-oss" and "gpt-6.1" in other rows and would be ambiguous below.
    for (const Row &row : table()) {
        if (rawValue(row.model).toLower() == name || anyEquals(row.aliases, name)
            || row.model.displayName().toLower() == name)
            return row.model;
    }
    std::optional<AIModel> found;
    for (const Row &row : table()) {
        const QString slug = rawValue(row.model).toLower();
        // The part after the last slash. Without a slash lastIndexOf gives -1, so the tail is the
        // whole slug.
        const QString tail = slug.mid(slug.lastIndexOf(u'/') + 1);
        if (tail.startsWith(name) || anyStartsWith(row.aliases, name)
            || row.model.displayName().toLower().startsWith(name)) {
            // A second matching row makes the name ambiguous: "son" begins "sonnet" in one row and
            // "sonnet-5" in another. Several matches within one row count once.
            if (found)
                return std::nullopt;
            found = row.model;
        }
    }
    return found;
}

int distance(const QString &a, const QString &b)
{
    const QStringList left = text::graphemes(a);
    const QStringList right = text::graphemes(b);
    // Two rows of the distance table are enough, since each cell needs just its left, upper and
    // upper-left neighbours.
    std::vector<int> previous(size_t(right.size()) + 1);
    std::vector<int> current(previous.size());
    // Row zero: building the first j characters from nothing takes j insertions.
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= left.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= right.size(); ++j) {
            // Equal characters cost nothing and a replaced one costs 1. Swapped neighbours have no
            // step of their own, so "opsu" is 2 away from "opus".
            const int substitution = previous[size_t(j - 1)] + (left.at(i - 1) == right.at(j - 1) ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, current);
    }
    // After the last swap the finished row is in previous. If the left text is empty, this is
    // still row zero and gives the right text's length.
    return previous.back();
}

QStringList closest(const QString &typed, int limit)
{
    // Lower-cased but not trimmed, so blanks around the name add to its distances.
    const QString name = typed.toLower();
    std::vector<std::pair<int, QString>> scored;
    for (const Row &row : table()) {
        // The lower-cased display name is also what gets returned, so suggestions are in lower
        // case.
        const QString display = row.model.displayName().toLower();
        scored.emplace_back(distance(display, name), display);
        for (const QString &alias : row.aliases)
            scored.emplace_back(distance(alias, name), alias);
    }
    // The sort must be stable to keep table order among equal distances, with a row's display name
    // ahead of its aliases.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto &left, const auto &right) { return left.first < right.first; });
    QStringList names;
    for (const auto &[score, text] : scored) {
        if (names.size() >= limit)
            break;
        names.append(text);
    }
    return names;
}

QStringList aliases(AIModel model)
{
    for (const Row &row : table()) {
        if (row.model == model)
            return row.aliases;
    }
    return {};
}

} // namespace ModelAliases
