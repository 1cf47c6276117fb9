/*
 * Writes the replies about the account, model, effort, session and version as Markdown text. Each
 * function works only on the values it is given, including the current time, so nothing here reads
 * or changes the session. effort() is the one that also decides something: it returns the action
 * and level along with the reply, and applying them is left to the caller. Missing and empty texts
 * are treated alike throughout by way of blank().
 */
#include "commands/SessionReplies.h"

#include "code/TranscriptMarkdown.h"
#include "core/RawEnum.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace SessionReplies {
namespace {

// A missing or empty text.
bool blank(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

// Uses the default locale's digit grouping, so 1234 may show as "1,234"; QString::number()
// elsewhere in these replies does not group.
QString grouped(qint64 count)
{
    return QLocale().toString(count);
}

QString plural(qint64 count, const QString &word)
{
    return word + (count == 1 ? QString() : u"s"_s);
}

// Built from the enum's raw values, the same words effort() parses, so the error text follows when
// a level is added.
QString typedWords()
{
    QStringList words;
    for (const ReasoningEffort level : allCases<ReasoningEffort>())
        words.append(rawValue(level));
    return words.join(u", "_s);
}

QString modelSentence(AIModel model)
{
    return u"Model is now **"_s + model.displayName() + u"** (`"_s + rawValue(model) + u"`)."_s;
}

QString levels(AIModel model)
{
    // An empty list means the model takes no effort setting; effort() reads it the same way.
    const QList<ReasoningEffort> offered = model.supportedEfforts();
    if (offered.isEmpty())
        return model.displayName() + u" has no levels (it decides itself)."_s;
    QStringList words;
    for (const ReasoningEffort level : offered)
        words.append(rawValue(level));
    return model.displayName() + u" takes "_s + words.join(u", "_s) + u'.';
}

} // namespace

QString signedIn(const Account &account)
{
    // The provider's name stands in when the account has no email, so the sentence is never left
    // with an empty name.
    const QString who = blank(account.email)
        ? (account.microsoft ? u"your Microsoft account"_s : u"your Google account"_s)
        : *account.email;
    return u"Signed in as **"_s + who + u"**. /logout signs out."_s;
}

QString whoAmI(const std::optional<Account> &account)
{
    if (!account)
        return u"Not signed in. /login"_s;
    return QStringList{
        u"**Signed in**"_s,
        QString(),
        u"- Email: "_s + (blank(account->email) ? u"—"_s : *account->email),
        u"- Name: "_s + (blank(account->name) ? u"—"_s : *account->name),
        u"- With: "_s + (account->microsoft ? u"Microsoft"_s : u"Google"_s),
    }.join(u'\n');
}

QString noModel(const QString &typed, const QStringList &closest)
{
    return u"No model matches “"_s + typed + u"”. Closest: "_s + closest.join(u", "_s)
        + u". /model on its own lists them all."_s;
}

QString modelChosen(AIModel model, std::optional<ReasoningEffort> effort)
{
    QString reply = modelSentence(model);
    if (effort)
        reply += u" Effort: "_s + displayName(*effort) + u'.';
    else if (model != AIModel::Mix)
        reply += u" This model has no effort setting."_s;
    return reply;
}

QString modelPicked(AIModel model)
{
    return modelSentence(model);
}

// Picks the offered level whose enum value is closest to the requested one, so the order of
// ReasoningEffort's values decides what "nearest" means. The list must not be empty, since first()
// is read straight away; effort() checks that before calling.
ReasoningEffort nearestEffort(const QList<ReasoningEffort> &offered, ReasoningEffort requested)
{
    ReasoningEffort best = offered.first();
    const auto distance = [requested](ReasoningEffort level) { return std::abs(int(level) - int(requested)); };
    for (const ReasoningEffort level : offered) {
        // Strictly less, so a tie keeps the level that comes earlier in the list: with values 1
        // and 3 offered and 2 requested, both are 1 away and the first listed stays.
        if (distance(level) < distance(best))
            best = level;
    }
    return best;
}

// Only the first word counts, in any case: "HIGH please" is read as "high". The branches run from
// no word, to "auto", to an unknown word, to a model without levels, and only then to storing a
// level. Replies that change nothing leave action at its initial value.
EffortChange effort(const QString &argument, AIModel model, std::optional<ReasoningEffort> selected)
{
    const QStringList pieces = argument.split(u' ', Qt::SkipEmptyParts);
    const QString word = pieces.isEmpty() ? QString() : pieces.first().toLower();
    const QString name = model.displayName();
    EffortChange change;
    if (word.isEmpty()) {
        change.reply = QStringList{
            u"**Effort: "_s + (selected ? displayName(*selected) : u"auto"_s) + u"**"_s,
            QString(),
            levels(model),
            QString(),
            u"Change it: /effort low, medium, high, max or auto"_s,
        }.join(u'\n');
        return change;
    }
    // Answered before the model's levels are looked at, so auto is accepted for a model that has
    // none.
    if (word == "auto"_L1) {
        change.action = EffortChange::Action::Auto;
        const std::optional<ReasoningEffort> fallback = model.defaultEffort();
        change.reply = u"Effort is auto: "_s + name + u" uses its own default"_s
            + (fallback ? u" ("_s + displayName(*fallback) + u')' : QString()) + u'.';
        return change;
    }
    const std::optional<ReasoningEffort> requested = fromRaw<ReasoningEffort>(word);
    // The word is checked before the model, so a typo gets the list of valid words even when the
    // model has no levels.
    if (!requested) {
        change.reply = u"Effort must be one of: auto, "_s + typedWords() + u'.';
        return change;
    }
    const QList<ReasoningEffort> offered = model.supportedEfforts();
    if (offered.isEmpty()) {
        change.reply = name + u" has no effort control, so there is nothing to set. Pick a model that has one with /model."_s;
        return change;
    }
    change.action = EffortChange::Action::Store;
    // The stored level may differ from the typed one. The reply compares the two and says so when
    // the model does not offer what was asked for.
    change.level = nearestEffort(offered, *requested);
    change.reply = change.level == *requested
        ? u"Effort set to "_s + displayName(change.level) + u" for "_s + name + u'.'
        : name + u" doesn't offer "_s + displayName(*requested) + u", so it gets "_s + displayName(change.level)
            + u", its nearest."_s;
    return change;
}

QString describe(SandboxMode mode)
{
    switch (mode) {
    case SandboxMode::Ask:
        return u"asks before every file change"_s;
    case SandboxMode::Auto:
        return u"applies file changes without asking"_s;
    case SandboxMode::ReadOnly:
        return u"read-only: never changes files"_s;
    }
    // Reached only by a value outside the enum; the switch has no default, which lets compilers
    // warn when a new mode is not handled.
    return {};
}

QString server(const QString &serverAddress, const QList<KeyProvider> &ownKeys)
{
    if (serverAddress.isEmpty()) {
        // Without a server only own keys reach a model, straight at their providers.
        if (ownKeys.isEmpty())
            return u"none configured"_s;
        QStringList names;
        for (const KeyProvider provider : ownKeys)
            names.append(KeyProviders::name(provider));
        return names.join(u", "_s) + u", directly"_s;
    }
    // Shows the host alone, without scheme, port or path. An address with no scheme, such as
    // "example", parses as a path with an empty host and gets the generic name, as an invalid one
    // does.
    const QUrl url(serverAddress);
    const QString host = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
    return host.isEmpty() ? u"Vantry server"_s : host;
}

QString status(const Status &status)
{
    QString account = u"not signed in — /login"_s;
    if (status.account) {
        // Falls back from email to name to a plain "signed in", so an account without either still
        // shows as signed in.
        account = !blank(status.account->email) ? *status.account->email
            : !blank(status.account->name)      ? *status.account->name
                                                : u"signed in"_s;
    }
    // Appended whether or not there is an account, because own keys can be in use while signed
    // out.
    if (!status.ownKeys.isEmpty()) {
        QStringList names;
        for (const KeyProvider provider : status.ownKeys)
            names.append(KeyProviders::name(provider));
        account += u" · your own keys: "_s + names.join(u", "_s);
    }
    QString folder = status.folder.isEmpty() ? u"none chosen"_s : TranscriptMarkdown::abbreviatingHome(status.folder);
    // The extra folders are counted on top of the main one: one extra shows as "+ 1 more".
    if (status.extraFolders > 0)
        folder += u" + "_s + QString::number(status.extraFolders) + u" more"_s;
    return QStringList{
        u"**Status**"_s,
        QString(),
        u"- Account: "_s + account,
        u"- Model: "_s + status.model.displayName() + u" · effort "_s
            + (status.effort ? displayName(*status.effort).toLower() : u"default"_s),
        u"- Folder: "_s + folder,
        u"- Changes: "_s + describe(status.sandbox),
        u"- Conversation: “"_s + status.title + u"” · "_s + grouped(status.prompts) + u' '
            + plural(status.prompts, u"message"_s) + (status.terminalChat ? u" · terminal chat"_s : QString()),
        u"- Server: "_s + server(status.serverAddress, status.ownKeys),
        u"- Version: "_s + status.version + u" · direct download"_s,
    }.join(u'\n');
}

QString stats(const Stats &stats, const QDateTime &now)
{
    // Whole minutes, rounded down: 59 seconds gives 0 and reads "under a minute", 119 seconds
    // gives 1.
    const qint64 minutes = stats.started.secsTo(now) / 60;
    // Sorted in a copy because stats is const. The number is the full count while only the first
    // six names follow, so eight files read "8: " and six names.
    QStringList changed = stats.filesChanged;
    std::sort(changed.begin(), changed.end());
    const QString files = changed.isEmpty()
        ? u"0"_s
        : QString::number(changed.size()) + u": "_s + changed.mid(0, 6).join(u", "_s);
    return QStringList{
        u"**Session**"_s,
        QString(),
        u"- Running for: "_s + (minutes < 1 ? u"under a minute"_s : QString::number(minutes) + u" min"_s),
        u"- Prompts: "_s + QString::number(stats.prompts),
        u"- Model calls: "_s + QString::number(stats.modelCalls),
        u"- Tool steps: "_s + QString::number(stats.toolCalls),
        u"- Files read: "_s + QString::number(stats.filesRead),
        u"- Files changed: "_s + files,
        u"- Conversation: “"_s + stats.title + u"” · "_s + grouped(stats.messages) + u' '
            + plural(stats.messages, u"message"_s),
    }.join(u'\n');
}

QString cost(int modelCalls)
{
    return u"**Cost**\n\n- Model calls: "_s + grouped(modelCalls);
}

QString tasks(const QList<CodeSession::TaskRecord> &records, const QDateTime &now)
{
    if (records.isEmpty())
        return u"No tasks yet this session."_s;
    QStringList lines{u"**Tasks this session**"_s, QString()};
    // Keeps the last 20 records in their existing order: with 25, mid() starts at index 5. The
    // max() stops a shorter list from giving a negative start.
    for (const CodeSession::TaskRecord &record : records.mid(std::max<qsizetype>(0, records.size() - 20))) {
        QString mark;
        switch (record.status) {
        case CodeSession::TaskRecord::Status::Running:
            mark = u"⋯"_s;
            break;
        case CodeSession::TaskRecord::Status::Done:
            mark = u"✓"_s;
            break;
        case CodeSession::TaskRecord::Status::Stopped:
            mark = u"■"_s;
            break;
        case CodeSession::TaskRecord::Status::Failed:
            mark = u"✗"_s;
            break;
        }
        // A task with no finish time is measured up to now, so a running one shows its elapsed
        // seconds so far.
        const qint64 seconds = record.started.secsTo(record.finished.value_or(now));
        lines.append(u"- "_s + mark + u' ' + record.title + u" · "_s + QString::number(seconds) + u's');
    }
    return lines.join(u'\n');
}

QString appVersion(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    // Each part falls back on its own, so with neither known the result is "? (?)".
    return (blank(shortVersion) ? u"?"_s : *shortVersion) + u" ("_s + (blank(build) ? u"?"_s : *build) + u')';
}

QString version(const QString &appVersion)
{
    return u"Vantry "_s + appVersion
        + u" · direct download. Vantry Code speaks the terminal app's commands; /terminal-setup shows the terminal's own version."_s;
}

} // namespace SessionReplies
