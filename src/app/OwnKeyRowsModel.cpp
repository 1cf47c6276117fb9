/*
 * Presents one editable row per key provider and carries a typed key through check, storage and
 * display. Drafts, regions and results live in the rows, while saved keys are read from the
 * coverage each time, so a change there only needs a signal. saveRow() verifies a candidate set,
 * then hands a freshly built one to persist(), which stores it through the routing and then
 * updates the coverage. Those steps may finish after the model is destroyed, so code that follows
 * a wait checks a QPointer before it touches a row.
 */
#include "app/OwnKeyRowsModel.h"

#include "access/OwnKeyCoverage.h"
#include "access/OwnKeyError.h"
#include "access/OwnKeyRouting.h"
#include "core/Async.h"
#include "core/Cancellation.h"
#include "core/Errors.h"
#include "platform/SystemSymbols.h"

#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
const QString serverRoute = u"the Vantry server"_s;

QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Needs a scheme and a host as well as valid syntax: "example.com/keys" parses as a relative path,
// yet gives none here because both are empty.
std::optional<QUrl> pageOf(KeyProvider provider)
{
    const QUrl url(KeyProviders::keyPage(provider), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}
} // namespace

OwnKeyRowsModel::OwnKeyRowsModel(OwnKeyRouting &routing, OwnKeyCoverage &coverage, QNetworkAccessManager &network,
                                 OwnKeyClient::Config config, QObject *parent)
    : QAbstractListModel(parent)
    , m_routing(routing)
    , m_coverage(coverage)
    , m_network(network)
    , m_config(std::move(config))
{
    const QList<KeyProvider> providers = allCases<KeyProvider>();
    // Rows are appended in allCases order, which rowFor() relies on to turn a provider into a row
    // number. Each row gets the saved region, though only Bedrock's is ever compared or saved.
    for (const KeyProvider provider : providers)
        m_rows.append(Row{provider, {}, coverage.ownKeys().bedrockRegion, false, std::nullopt});
    connect(&m_coverage, &OwnKeyCoverage::ownKeysChanged, this, &OwnKeyRowsModel::savedSetChanged);
    connect(&m_routing, &OwnKeyRouting::readRefusedChanged, this, &OwnKeyRowsModel::keysUnreadableChanged);
}

OwnKeyRowsModel::~OwnKeyRowsModel() = default;

int OwnKeyRowsModel::rowFor(KeyProvider provider)
{
    return int(allCases<KeyProvider>().indexOf(provider));
}

int OwnKeyRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant OwnKeyRowsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    const KeyProvider provider = row.provider;
    // Looked up in the coverage and not kept in the row, so savedSetChanged() has to announce the
    // roles derived from it.
    const std::optional<QString> saved = m_coverage.ownKeys().key(provider);
    switch (Role(role)) {
    case ProviderRole:
        return rawValue(provider);
    case NameRole:
        return KeyProviders::name(provider);
    case CoversRole:
        return capitalized(KeyProviders::covers(provider));
    case HasKeyRole:
        return saved.has_value();
    case MaskedKeyRole:
        return saved ? OwnKeys::masked(*saved) : QString();
    case PlaceholderRole: {
        if (saved)
            return u"Paste a new key to replace it"_s;
        const QStringList prefixes = KeyProviders::keyPrefixes(provider);
        return (prefixes.isEmpty() ? QString() : prefixes.constFirst()) + u"…"_s;
    }
    case DraftRole:
        return row.draft;
    case RegionRole:
        return row.region;
    case IsBedrockRole:
        return provider == KeyProvider::Bedrock;
    case IsCheckingRole:
        return row.isChecking;
    case CanSaveRole:
        return canSave(provider);
    // Advice only: canSave() does not look at it, so a key with an unfamiliar prefix can still be
    // sent to the provider. An empty or blank draft gives no warning.
    case WarningRole: {
        const QString typed = row.draft.trimmed();
        if (typed.isEmpty() || KeyProviders::looksRight(provider, typed))
            return QString();
        return KeyProviders::name(provider) + u" keys usually start with "_s
            + KeyProviders::keyPrefixes(provider).join(u" or "_s) + u". Check it is the right key."_s;
    }
    case OutcomeTextRole:
        return row.outcome ? row.outcome->text : QString();
    case OutcomeSavedRole:
        return row.outcome && row.outcome->saved;
    case OutcomeSymbolRole:
        if (!row.outcome)
            return QString();
        return SystemSymbols::glyph(row.outcome->saved ? u"checkmark.circle.fill" : u"exclamationmark.triangle.fill");
    case KeyPageRole: {
        const std::optional<QUrl> page = pageOf(provider);
        return page ? page->toString() : QString();
    }
    case KeyPageTitleRole: {
        // "an" before a name that starts with a vowel sound (Anthropic, OpenAI, Amazon Bedrock).
        const QString name = KeyProviders::name(provider);
        const bool vowel = !name.isEmpty() && u"AEIOU"_s.contains(name.front().toUpper());
        return (vowel ? u"Get an "_s : u"Get a "_s) + name + u" key"_s;
    }
    }
    return {};
}

QHash<int, QByteArray> OwnKeyRowsModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {ProviderRole, "provider"},   {NameRole, "name"},
        {CoversRole, "covers"},       {HasKeyRole, "hasKey"},
        {MaskedKeyRole, "maskedKey"}, {PlaceholderRole, "placeholder"},
        {DraftRole, "draft"},         {RegionRole, "region"},
        {IsBedrockRole, "isBedrock"}, {IsCheckingRole, "isChecking"},
        {CanSaveRole, "canSave"},     {WarningRole, "warning"},
        {OutcomeTextRole, "outcomeText"}, {OutcomeSavedRole, "outcomeSaved"},
        {OutcomeSymbolRole, "outcomeSymbol"}, {KeyPageRole, "keyPage"},
        {KeyPageTitleRole, "keyPageTitle"},
    };
    return names;
}

QString OwnKeyRowsModel::currentModel() const
{
    return m_currentModel ? rawValue(*m_currentModel) : QString();
}

// A slug that names no known model counts as no model, the same as an empty one, and hides the
// answer line. Going from one unknown slug to another therefore emits nothing.
void OwnKeyRowsModel::setCurrentModel(const QString &slug)
{
    const std::optional<AIModel> model = fromRaw<AIModel>(slug);
    if (model == m_currentModel)
        return;
    m_currentModel = model;
    Q_EMIT answerChanged();
}

QString OwnKeyRowsModel::answerLabel() const
{
    return m_currentModel ? m_currentModel->displayName() : QString();
}

QString OwnKeyRowsModel::answerValue() const
{
    return m_currentModel ? u"→ "_s + answer(*m_currentModel) : QString();
}

QString OwnKeyRowsModel::symbolFamily() const
{
    return SystemSymbols::fontFamily();
}

bool OwnKeyRowsModel::keysUnreadable() const
{
    return m_routing.readRefused();
}

QString OwnKeyRowsModel::answer(AIModel model) const
{
    const OwnKeys &keys = m_coverage.ownKeys();
    // Mix has no single provider, so its answer depends on the whole set: full coverage, some
    // keys, or none.
    if (model == AIModel::Mix) {
        if (m_coverage.ownKeysCoverEveryModel())
            return u"your own keys"_s;
        if (!keys.providers().isEmpty())
            return u"your own keys where they cover a model, "_s + serverRoute + u" for the others"_s;
        return serverRoute;
    }
    const std::optional<KeyProvider> provider = keys.provider(rawValue(model));
    if (!provider)
        return serverRoute;
    if (*provider == KeyProvider::Bedrock)
        return u"your Amazon Bedrock key ("_s + keys.bedrockRegion + u")"_s;
    return u"your "_s + KeyProviders::name(*provider) + u" key"_s;
}

bool OwnKeyRowsModel::regionChanged(KeyProvider provider) const
{
    if (provider != KeyProvider::Bedrock)
        return false;
    // Normalised the same way as in saveRow(), so " US-East-1 " typed over a saved "us-east-1" is
    // no change.
    return rowOf(provider).region.trimmed().toLower() != m_coverage.ownKeys().bedrockRegion;
}

bool OwnKeyRowsModel::canSave(KeyProvider provider) const
{
    if (!rowOf(provider).draft.trimmed().isEmpty())
        return true;
    // A new region alone is worth saving only when there is a saved key to use it with; without
    // one, a key must be typed first.
    return regionChanged(provider) && m_coverage.ownKeys().key(provider).has_value();
}

void OwnKeyRowsModel::setDraft(int row, const QString &draft)
{
    // The equality test keeps a text field that writes back the value it was just given from
    // causing another notification.
    if (row < 0 || row >= m_rows.size() || m_rows[row].draft == draft)
        return;
    m_rows[row].draft = draft;
    changed(m_rows[row].provider, {DraftRole, CanSaveRole, WarningRole});
}

void OwnKeyRowsModel::setRegion(int row, const QString &region)
{
    if (row < 0 || row >= m_rows.size() || m_rows[row].region == region)
        return;
    m_rows[row].region = region;
    changed(m_rows[row].provider, {RegionRole, CanSaveRole});
}

void OwnKeyRowsModel::save(int row)
{
    // Allows one check per row at a time. saveRow() sets isChecking before it first waits, so a
    // second press finds it set; calling saveRow() directly skips this test.
    if (row < 0 || row >= m_rows.size() || m_rows[row].isChecking)
        return;
    spawn(saveRow(m_rows[row].provider), u"Settings"_s);
}

void OwnKeyRowsModel::remove(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    spawn(removeRow(m_rows[row].provider), u"Settings"_s);
}

void OwnKeyRowsModel::readKeysAgain()
{
    spawn(readKeys(), u"Settings"_s);
}

// Hands back no result: a store that refuses again shows through keysUnreadable(), whose change
// signal is relayed from the routing.
QCoro::Task<> OwnKeyRowsModel::readKeys()
{
    auto reading = m_routing.load();
    co_await std::move(reading);
}

QCoro::Task<> OwnKeyRowsModel::removeRow(KeyProvider provider)
{
    QPointer<OwnKeyRowsModel> self(this);
    Row &entry = rowOf(provider);
    // The draft goes at once, before the store answers; if the store refuses, the row shows the
    // refusal with an empty field.
    entry.draft.clear();
    changed(provider, {DraftRole, CanSaveRole, WarningRole});
    setOutcome(provider, std::nullopt);
    OwnKeys keys = m_routing.saved();
    keys.setKey(provider, std::nullopt);
    auto persisting = persist(&m_routing, &m_coverage, std::move(keys));
    const std::optional<QString> refused = co_await std::move(persisting);
    // The model may have been destroyed during the wait, so self is tested before any member is
    // used. A successful removal leaves no outcome text.
    if (self && refused)
        setOutcome(provider, Outcome{false, *refused});
}

QCoro::Task<> OwnKeyRowsModel::saveRow(KeyProvider provider)
{
    QPointer<OwnKeyRowsModel> self(this);
    // Both outlive the sheet, which may close while the provider answers.
    OwnKeyRouting *routing = &m_routing;
    OwnKeyCoverage *coverage = &m_coverage;
    // Copied before the wait, so the key that was checked is the key that gets stored, whatever is
    // typed meanwhile. Empty means the saved key is kept and only the region changes.
    const QString newKey = rowOf(provider).draft.trimmed();
    std::optional<QString> newRegion;
    if (provider == KeyProvider::Bedrock) {
        const QString typed = rowOf(provider).region;
        newRegion = typed.trimmed().toLower();
        // Rejected before isChecking is set, so returning here leaves no flag to reset. The
        // message quotes the text as typed, not the lower-cased form.
        if (!OwnKeys::isRegion(*newRegion)) {
            setOutcome(provider, Outcome{false, u"“"_s + typed + u"” isn't an AWS region, like us-east-1."_s});
            co_return;
        }
    }
    // The row's changes, applied to whichever set is saved at the time.
    const auto apply = [provider, newKey, newRegion](OwnKeys keys) {
        // Captures values and not the model, so it can still run after the sheet has closed. It is
        // applied twice: to make the set that is checked, and again to make the set that is
        // stored.
        if (!newKey.isEmpty())
            keys.setKey(provider, newKey);
        if (newRegion)
            keys.bedrockRegion = *newRegion;
        return keys;
    };

    Row &row = rowOf(provider);
    row.isChecking = true;
    row.outcome.reset();
    const CancellationToken token; // never cancelled: the check outlives the sheet
    changed(provider, {IsCheckingRole, OutcomeTextRole, OutcomeSavedRole, OutcomeSymbolRole});

    std::optional<Outcome> outcome;
    // C++ forbids co_await inside a catch handler, so the handlers only record the decision and
    // the storing happens after them.
    bool store = false;
    try {
        // The members are passed on here, before the first wait, while the model certainly exists.
        // A failure to create the client lands in the same handlers as a failed check.
        const auto client = OwnKeyClient::create(apply(m_routing.saved()), m_network, m_config);
        auto checking = client->verify(provider, token);
        // Awaited on its own line: GCC 12 mishandles an await inside a braced initialiser.
        QString accepted = co_await std::move(checking);
        outcome = Outcome{true, std::move(accepted)};
        store = true;
    } catch (const OwnKeyError &error) {
        // No answer is not a rejection, so the key is stored with a note. Any other error leaves
        // store false and the saved set as it was.
        if (const auto *unreachable = std::get_if<OwnKeyError::Unreachable>(&error.reason())) {
            outcome = Outcome{true, u"Saved, but it couldn't be checked: "_s + unreachable->text};
            store = true;
        } else {
            outcome = Outcome{false, error.errorDescription()};
        }
    } catch (...) {
        outcome = Outcome{false, describeCurrentError(std::current_exception())};
    }
    if (store) {
        // Built on the set as it stands now, so a row saved meanwhile is kept. A check that
        // finishes after its sheet closed still saves; only its result has nowhere to show.
        auto persisting = persist(routing, coverage, apply(routing->saved()));
        // Suppose one row's check is waiting while another row stores its key: the set passed here
        // already includes that other key, where the set built before the check would have dropped
        // it.
        const std::optional<QString> refused = co_await std::move(persisting);
        if (!self)
            co_return;
        if (refused)
            outcome = Outcome{false, *refused}; // nothing stored: the typed key stays
        else
            rowOf(provider).draft.clear();
    }
    if (!self)
        co_return;
    // Looked up afresh, since a reference taken before the waits could point into a model that is
    // gone. The result and the end of the check are announced together, so the view never shows
    // one without the other.
    Row &done = rowOf(provider);
    done.outcome = outcome;
    done.isChecking = false;
    changed(provider, {DraftRole, CanSaveRole, WarningRole, IsCheckingRole, OutcomeTextRole, OutcomeSavedRole,
                       OutcomeSymbolRole});
}

QCoro::Task<std::optional<QString>> OwnKeyRowsModel::persist(OwnKeyRouting *routing, OwnKeyCoverage *coverage,
                                                            OwnKeys keys)
{
    // The routing takes a readable set at once, before the key store's write returns, so a row
    // that finishes meanwhile builds on it.
    auto storing = routing->setSaved(std::move(keys));
    // Only an unreadable store is turned into text; other exceptions pass to the caller. On a
    // refusal the coverage is left untouched, so the rows keep showing the earlier keys.
    try {
        co_await std::move(storing);
    } catch (const StoredKeysUnreadableError &error) {
        co_return error.errorDescription();
    }
    // Takes the routing's current set because keys has been moved from, and because another row
    // may have stored a newer set during the wait.
    coverage->setOwnKeys(routing->saved());
    co_return std::nullopt;
}

void OwnKeyRowsModel::setOutcome(KeyProvider provider, std::optional<Outcome> outcome)
{
    rowOf(provider).outcome = std::move(outcome);
    changed(provider, {OutcomeTextRole, OutcomeSavedRole, OutcomeSymbolRole});
}

void OwnKeyRowsModel::changed(KeyProvider provider, const QList<int> &roles)
{
    const QModelIndex at = index(rowFor(provider));
    Q_EMIT dataChanged(at, at, roles);
}

void OwnKeyRowsModel::savedSetChanged()
{
    // With no rows the last index would be -1, which is not valid. Draft and region are left out
    // because they belong to the row, so text being typed survives a change of the saved set;
    // canSave is included because it compares the region with that set.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1),
                           {HasKeyRole, MaskedKeyRole, PlaceholderRole, CanSaveRole});
    // The answer line names the key or route in use, so it can change with the saved set even when
    // the model stays the same.
    Q_EMIT answerChanged();
}
