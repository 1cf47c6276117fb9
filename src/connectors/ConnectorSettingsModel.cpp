/*
 * Shows the registry's connectors as a flat list model and carries out the actions of its rows.
 * Status and control are worked out on each read from the connector, the registry's sign-in marks
 * and this model's own m_failures and m_inFlight. An action passes through start(), a spawned
 * coroutine and finish(), which keep those two by slug. Registry signals drive the rest: a changed
 * list resets the rows in reload(), changed marks announce the state roles of all rows. A sign-in
 * belongs to the registry and can go on after this model is gone.
 */
#include "connectors/ConnectorSettingsModel.h"

#include "connectors/ConnectorRegistry.h"
#include "core/Async.h"
#include "core/Errors.h"
#include "platform/DesktopOpener.h"

#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView connectorSettingsModelTag = u"ConnectorSettingsModel";
// The roles worked out from marks, failures and running requests. The remaining roles change only
// with the rows themselves, which reload() announces by a model reset.
const QList<int> stateRoles{ConnectorSettingsModel::StatusTextRole, ConnectorSettingsModel::StatusToneRole,
                            ConnectorSettingsModel::StatusWrapsRole, ConnectorSettingsModel::ControlRole};
} // namespace

// The first match wins, so the order of the tests is the order of importance. A connected
// connector whose disconnect failed shows the failure, not "Connected".
ConnectorSettingsModel::StatusLine ConnectorSettingsModel::statusLine(const Connector &connector, const Marks &marks,
                                                                      const std::optional<QString> &failure)
{
    if (failure)
        return {*failure, Tone::Failure, true};
    if (marks.awaiting == connector.slug)
        return {u"Waiting for you to finish signing in…"_s, Tone::Secondary, false};
    if (marks.pageNotOpened == connector.slug)
        return {ConnectorRegistry::pageNotOpenedText(), Tone::Failure, true};
    if (marks.signInFailed == connector.slug)
        return {u"The sign-in did not finish. Press Connect to try again."_s, Tone::Failure, true};
    if (marks.notYetConnected == connector.slug)
        return {u"Not connected yet. Finished signing in? Press Check again."_s, Tone::Caution, true};
    if (connector.needsOwnCredentials)
        return {u"Credentials for this service have not been registered yet."_s, Tone::Tertiary, false};
    if (connector.connected)
        return {u"Connected"_s, Tone::Tertiary, false};
    // Reached only while not connected: a sensitive connector that is connected reads "Connected".
    if (connector.sensitive)
        return {u"Money or infrastructure — every action will ask you first."_s, Tone::Tertiary, false};
    return {u"Not connected"_s, Tone::Tertiary, false};
}

ConnectorSettingsModel::Control ConnectorSettingsModel::control(const Connector &connector, const Marks &marks,
                                                                bool inFlight)
{
    // A running request hides the other controls, so a connected connector shows the spinner, not
    // Disconnect, while it is being unlinked.
    if (inFlight || marks.awaiting == connector.slug)
        return Control::Spinner;
    if (connector.needsOwnCredentials)
        return Control::NeedsSetup;
    if (connector.connected)
        return Control::Disconnect;
    if (marks.notYetConnected == connector.slug)
        return Control::CheckAgain;
    // A failed sign-in or an unopened page has no control of its own and ends here, which fits the
    // text "Press Connect to try again."
    return Control::Connect;
}

ConnectorSettingsModel::ConnectorSettingsModel(QObject *parent)
    : ConnectorSettingsModel(ConnectorRegistry::shared(), DesktopOpener::shared(), parent)
{
}

ConnectorSettingsModel::ConnectorSettingsModel(ConnectorRegistry &registry, DesktopOpener &opener, QObject *parent)
    : QAbstractListModel(parent)
    , m_registry(&registry)
    , m_opener(opener)
{
    // QObject:: is spelled out because this class's own connect(slug) hides the inherited
    // function. With `this` as context the connections end together with the model.
    QObject::connect(&registry, &ConnectorRegistry::connectorsChanged, this, &ConnectorSettingsModel::reload);
    QObject::connect(&registry, &ConnectorRegistry::signInStateChanged, this,
                     &ConnectorSettingsModel::allRowsChanged);
    QObject::connect(&registry, &ConnectorRegistry::isLoadingChanged, this,
                     &ConnectorSettingsModel::isLoadingChanged);
    // emptyText() shows the last error first, so it changes along with it.
    QObject::connect(&registry, &ConnectorRegistry::lastErrorChanged, this,
                     &ConnectorSettingsModel::emptyTextChanged);
    // The cast gives null when the application has no GUI; waits are then not restarted on
    // activation.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QObject::connect(application, &QGuiApplication::applicationStateChanged, this,
                         &ConnectorSettingsModel::applicationStateChanged);
    }
    // The registry may have loaded its list before this model existed, and no signal would come
    // for that.
    reload();
}

ConnectorSettingsModel::~ConnectorSettingsModel() = default;

int ConnectorSettingsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ConnectorSettingsModel::data(const QModelIndex &index, int role) const
{
    // Stale or foreign indexes get an empty value instead of reaching at(), which requires a row
    // in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Connector &connector = m_rows.at(index.row());
    switch (Role(role)) {
    case SlugRole:
        return connector.slug;
    case NameRole:
        return connector.name;
    case GroupRole:
        return connector.group;
    case SensitiveRole:
        return connector.sensitive;
    case ConnectedRole:
        return connector.connected;
    case StatusTextRole:
        // Nothing is cached, so dataChanged is enough to bring a row up to date.
        return statusLine(connector, marks(), failure(connector.slug)).text;
    case StatusToneRole:
        return int(statusLine(connector, marks(), failure(connector.slug)).tone);
    case StatusWrapsRole:
        return statusLine(connector, marks(), failure(connector.slug)).wraps;
    case ControlRole:
        return int(control(connector, marks(), isInFlight(connector.slug)));
    }
    return {};
}

QHash<int, QByteArray> ConnectorSettingsModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {SlugRole, "slug"},
        {NameRole, "name"},
        {GroupRole, "group"},
        {SensitiveRole, "sensitive"},
        {ConnectedRole, "connected"},
        {StatusTextRole, "statusText"},
        {StatusToneRole, "statusTone"},
        {StatusWrapsRole, "statusWraps"},
        {ControlRole, "control"},
    };
    return names;
}

bool ConnectorSettingsModel::isLoading() const
{
    return m_registry && m_registry->isLoading();
}

QString ConnectorSettingsModel::connectedTitle() const
{
    const int count = m_registry ? m_registry->connectedCount() : 0;
    return QString::number(count) + u" connected"_s;
}

QString ConnectorSettingsModel::emptyText() const
{
    if (m_registry && m_registry->lastError())
        return *m_registry->lastError();
    if (m_registry && m_registry->hasServer())
        return u"The Vantry server offers no connectors yet."_s;
    return u"This build talks to OpenRouter directly. Connectors need the Vantry server."_s;
}

std::optional<QString> ConnectorSettingsModel::failure(const QString &slug) const
{
    const auto found = m_failures.constFind(slug);
    if (found == m_failures.cend())
        return std::nullopt;
    return *found;
}

ConnectorSettingsModel::Marks ConnectorSettingsModel::marks() const
{
    // Without a registry the marks are empty, so no connector with a slug matches one.
    if (!m_registry)
        return {};
    return {m_registry->awaiting(), m_registry->notYetConnected(), m_registry->signInFailed(),
            m_registry->pageNotOpened()};
}

void ConnectorSettingsModel::refresh()
{
    if (m_registry)
        spawn(m_registry->refresh(), connectorSettingsModelTag.toString());
}

void ConnectorSettingsModel::connect(const QString &slug)
{
    // Has to come before spawn(): the coroutine runs at once up to its first suspension, and if
    // finish() ran before start() the row would keep its spinner.
    start(slug);
    spawn(runConnect(slug), connectorSettingsModelTag.toString());
}

void ConnectorSettingsModel::disconnect(const QString &slug)
{
    start(slug);
    spawn(runDisconnect(slug), connectorSettingsModelTag.toString());
}

void ConnectorSettingsModel::checkAgain(const QString &slug)
{
    // Needs no start(): the spinner comes from the `awaiting` mark that waitForConnection() sets.
    if (m_registry)
        m_registry->waitForConnection(slug);
}

void ConnectorSettingsModel::applicationStateChanged(Qt::ApplicationState state)
{
    // runConnect() only marks the sign-in and does not poll. Polling begins here, when the user
    // comes back from the browser with a sign-in still awaited; each further activation starts a
    // new wait with its full number of looks.
    if (state == Qt::ApplicationActive && m_registry && !m_registry->awaiting().isEmpty())
        m_registry->waitForConnection(m_registry->awaiting());
}

void ConnectorSettingsModel::start(const QString &slug)
{
    // A new attempt takes the old failure text away, so finish() has nothing to clear after a
    // success.
    m_failures.remove(slug);
    m_inFlight.insert(slug);
    rowChanged(slug);
}

void ConnectorSettingsModel::finish(const QString &slug, std::optional<QString> failure)
{
    if (failure)
        m_failures.insert(slug, std::move(*failure));
    m_inFlight.remove(slug);
    rowChanged(slug);
}

QCoro::Task<> ConnectorSettingsModel::runConnect(QString slug)
{
    // Model and registry can each go away during the request, so each has its own guard and is
    // tested separately afterwards.
    QPointer<ConnectorSettingsModel> self(this);
    QPointer<ConnectorRegistry> registry = m_registry;
    // The opener outlives the sheet; the sign-in may go on after it.
    DesktopOpener &opener = m_opener;
    if (!registry)
        co_return;
    std::optional<QUrl> page;
    std::optional<QString> failure;
    try {
        auto connecting = registry->connect(slug);
        page = co_await std::move(connecting);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    // The sign-in goes on when the sheet has closed meanwhile; no wait goes on for a page no
    // browser shows.
    if (page && registry) {
        // Must come before opening the page: it clears the other marks and would wipe the one
        // signInPageNotOpened() sets. It also makes sure a quick return to the application finds
        // `awaiting` filled. A page that does not open is reported by that mark, not as a failure
        // of this request.
        registry->beginSignIn(slug);
        if (!opener.open(*page))
            registry->signInPageNotOpened(slug);
    }
    if (self)
        finish(slug, std::move(failure));
}

QCoro::Task<> ConnectorSettingsModel::runDisconnect(QString slug)
{
    QPointer<ConnectorSettingsModel> self(this);
    QPointer<ConnectorRegistry> registry = m_registry;
    if (!registry)
        co_return;
    std::optional<QString> failure;
    try {
        auto disconnecting = registry->disconnect(slug);
        // This includes the registry's refresh, so after a good one the row already shows the new
        // state when finish() takes the spinner away.
        co_await std::move(disconnecting);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    if (self)
        finish(slug, std::move(failure));
}

void ConnectorSettingsModel::reload()
{
    QList<Connector> rows;
    if (m_registry) {
        const QList<ConnectorRegistry::Group> groups = m_registry->grouped();
        // Going group by group puts connectors with the same heading next to each other: headings
        // A, B, A give the rows first, third, second.
        for (const ConnectorRegistry::Group &group : groups)
            rows.append(group.connectors);
    }
    // A reset makes views drop their current state, so it is avoided when no row differs.
    if (rows == m_rows)
        return;
    // The list is replaced as a whole by each successful refresh.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    // Sent from here and not straight from the registry, so listeners find the new rows in place.
    Q_EMIT connectorsChanged();
}

void ConnectorSettingsModel::rowChanged(const QString &slug)
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        // Rows are looked up by slug because reload() may have moved or removed them during the
        // request; a slug no longer listed changes nothing.
        if (m_rows.at(row).slug == slug)
            Q_EMIT dataChanged(index(int(row)), index(int(row)), stateRoles);
    }
}

void ConnectorSettingsModel::allRowsChanged()
{
    // The signal does not say which marks changed, and a mark that moves touches both its old and
    // its new row, so all are announced. An empty list has no valid last index, hence the test.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), stateRoles);
}
