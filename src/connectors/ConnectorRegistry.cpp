/*
 * Keeps the connector and tool lists fetched from the server, runs single tool calls, and follows
 * a sign-in by polling. refresh() loads the connectors and then, through refreshTools(), the
 * tools; execute() turns a reply or a failure into an Outcome. A sign-in is split up: connect()
 * obtains the page, beginSignIn() or waitForConnection() sets the marks, and waitUntilConnected()
 * repeats refresh() until the list shows the connector as connected. The four marks change
 * together in setMarks(), and m_wait holds the token that ends the current wait. Coroutines that
 * use members after a co_await test a QPointer first, since the registry may be destroyed while
 * they are suspended.
 */
#include "connectors/ConnectorRegistry.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "store/AIToolDefinitions.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView connectorRegistryTag = u"ConnectorRegistry";
const QString noSuchConnector = u"There is no connector by that name."_s;
// A wait of 30 refreshes has 29 pauses between them, so one that runs out lasts at least 58 s plus
// the time of its requests.
constexpr std::chrono::seconds signInPause{2};

// Compact JSON with the keys of every object sorted; none when it is not UTF-8.
QString sortedJson(const QJsonValue &value)
{
    // QJsonDocument writes object members in key order already.
    const QByteArray written = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(written);
}

// One connector record; none when a key is missing or holds another type.
std::optional<Connector> connectorOf(const QJsonValue &record)
{
    // A record that is not an object becomes an empty one here; its fields are then undefined and
    // fail the type tests below.
    const QJsonObject fields = record.toObject();
    const QJsonValue slug = fields.value(u"slug"_s);
    const QJsonValue name = fields.value(u"name"_s);
    const QJsonValue group = fields.value(u"group"_s);
    const QJsonValue sensitive = fields.value(u"sensitive"_s);
    const QJsonValue needsOwnCredentials = fields.value(u"needsOwnCredentials"_s);
    const QJsonValue connected = fields.value(u"connected"_s);
    const QJsonValue status = fields.value(u"status"_s);
    // The types are tested before converting because toString() and toBool() would quietly turn a
    // wrong type into an empty string or false.
    if (!slug.isString() || !name.isString() || !group.isString() || !sensitive.isBool()
        || !needsOwnCredentials.isBool() || !connected.isBool() || !status.isString())
        return std::nullopt;
    return Connector{slug.toString(), name.toString(), group.toString(), sensitive.toBool(),
                     needsOwnCredentials.toBool(), connected.toBool(), status.toString()};
}

// The "connectors" list of a reply; none when any record does not read as a connector.
std::optional<QList<Connector>> connectorList(const QByteArray &body)
{
    // A body that is not JSON, or has no such member, gives an undefined value and so none. An
    // empty array is a good reply and gives an empty list, which lets refresh() tell "no
    // connectors" from "unreadable".
    const QJsonValue list = QJsonDocument::fromJson(body).object().value(u"connectors"_s);
    if (!list.isArray())
        return std::nullopt;
    QList<Connector> connectors;
    const QJsonArray records = list.toArray();
    for (const QJsonValue &record : records) {
        auto connector = connectorOf(record);
        // One bad record rejects the whole reply, so refresh() keeps its earlier list instead of
        // showing a partial one.
        if (!connector)
            return std::nullopt;
        connectors.append(std::move(*connector));
    }
    return connectors;
}

ConnectorRegistry::Outcome finishedWithError(const QString &description)
{
    return ConnectorRegistry::Finished{u"[error] "_s + description};
}
} // namespace

// The address is read once, at construction, and hasServer() and refresh() go by that value from
// then on. The resolver, in contrast, is handed on with each request.
ConnectorRegistry::ConnectorRegistry(QObject *parent)
    : ConnectorRegistry(sharedNetwork(), APIEndpoint::proxyBaseURL(), [] { return ConnectorClient::serverRoute(); },
                        parent)
{
}

ConnectorRegistry::ConnectorRegistry(QNetworkAccessManager &network, QString serverAddress,
                                     ConnectorClient::RouteResolver resolveRoute, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_serverAddress(std::move(serverAddress))
    , m_resolveRoute(std::move(resolveRoute))
{
}

ConnectorRegistry::~ConnectorRegistry() = default;

ConnectorRegistry &ConnectorRegistry::shared()
{
    // Created on the first call and never deleted, so references to it stay valid until the
    // process ends. As a QObject it belongs to the thread that makes that first call.
    static auto *instance = new ConnectorRegistry;
    return *instance;
}

void ConnectorRegistry::replaceTools(const QJsonArray &serverTools)
{
    QList<QJsonObject> schemas;
    QHash<QString, ConnectorRisk> risks;
    for (const QJsonValue &element : serverTools) {
        QJsonObject tool = element.toObject();
        // Each toObject() turns a wrong type into an empty object, so this one string test also
        // catches elements that are not objects and a missing "function".
        const QJsonValue name = tool.value(u"function"_s).toObject().value(u"name"_s);
        if (!name.isString())
            continue;
        if (AIToolDefinitions::builtInNames().contains(name.toString())) {
            logLine(connectorRegistryTag, u"dropped the server tool "_s + name.toString() + u", which has a built-in tool's name"_s,
                    LogLevel::Warning);
            continue;
        }
        const QJsonValue risk = tool.value(u"vantry"_s).toObject().value(u"risk"_s);
        risks.insert(name.toString(), fromRaw<ConnectorRisk>(risk.toString()).value_or(ConnectorRisk::Write));
        // Must come after the risk has been read. Apart from this member, the schema stays as the
        // server sent it.
        tool.remove(u"vantry"_s);
        schemas.append(std::move(tool));
    }
    // Compared before the old list is overwritten. Only a change of the schemas is logged, since a
    // sign-in wait can come through here up to 30 times; a change of risk alone is stored without
    // a log line.
    const bool changed = schemas != m_toolSchemas;
    m_toolSchemas = std::move(schemas);
    m_riskByTool = std::move(risks);
    if (changed) {
        QStringList names = m_riskByTool.keys();
        // QHash returns its keys in no fixed order; sorting makes log lines comparable.
        names.sort();
        logLine(connectorRegistryTag, u"connector tools offered: "_s + (names.isEmpty() ? u"none"_s : names.join(u", "_s)));
    }
}

void ConnectorRegistry::setLastError(std::optional<QString> error)
{
    // Repeated failures with the same reason, as during a sign-in wait, notify nobody again.
    if (error == m_lastError)
        return;
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

void ConnectorRegistry::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

QList<ConnectorRegistry::Group> ConnectorRegistry::grouped() const
{
    QList<Group> groups;
    for (const Connector &connector : m_connectors) {
        // The linear search keeps headings in first-seen order, which a hash would not. Connectors
        // headed A, B, A give group A with the first and third, then group B with the second.
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [&connector](const Group &group) { return group.group == connector.group; });
        if (found != groups.end())
            found->connectors.append(connector);
        else
            groups.append(Group{connector.group, {connector}});
    }
    return groups;
}

int ConnectorRegistry::connectedCount() const
{
    return int(std::count_if(m_connectors.cbegin(), m_connectors.cend(),
                             [](const Connector &connector) { return connector.connected; }));
}

QCoro::Task<> ConnectorRegistry::refresh()
{
    // Without a server there is nothing to list; an earlier reason stays as it was.
    if (m_serverAddress.isEmpty()) {
        setConnectors({});
        replaceTools({});
        co_return;
    }
    QPointer<ConnectorRegistry> self(this);
    setLoading(true);
    std::optional<QList<Connector>> listed;
    QString failure;
    try {
        // The default token is not the one of a sign-in wait: cancelling a wait does not abort
        // this request, the wait just ends once the refresh is done.
        auto getting = ConnectorClient::send(m_network, m_resolveRoute, u"/connectors"_s, "GET", std::nullopt, {});
        const QByteArray body = co_await std::move(getting);
        listed = connectorList(body);
        if (!listed)
            failure = u"The server's connector list could not be read."_s;
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    if (!self)
        co_return;
    if (listed) {
        // Has to happen before refreshTools(), which reads m_connectors to decide whether to ask
        // for tools at all.
        setConnectors(*listed);
        setLastError(std::nullopt);
    } else {
        logLine(connectorRegistryTag, u"the connector list failed: "_s + failure, LogLevel::Warning);
        setLastError(failure);
    }
    // Runs after a failed list too, going by the connectors kept from before.
    auto tools = refreshTools();
    co_await std::move(tools);
    // refreshTools() also returns normally when the registry was destroyed during its request, so
    // the pointer is tested again.
    if (self)
        setLoading(false);
}

QCoro::Task<> ConnectorRegistry::refreshTools()
{
    // With nothing connected the tools are emptied without a request.
    const bool anyConnected =
        std::any_of(m_connectors.cbegin(), m_connectors.cend(), [](const Connector &c) { return c.connected; });
    if (!anyConnected) {
        replaceTools({});
        co_return;
    }
    QPointer<ConnectorRegistry> self(this);
    QJsonArray tools;
    try {
        auto getting = ConnectorClient::send(m_network, m_resolveRoute, u"/tools"_s, "GET", std::nullopt, {});
        const QByteArray body = co_await std::move(getting);
        const QJsonValue listed = QJsonDocument::fromJson(body).object().value(u"tools"_s);
        // A reply without a "tools" array becomes an empty list here and passes the test below, so
        // it ends like a failed request: no connector tools.
        const QJsonArray elements = listed.toArray();
        // One element that is not an object spoils the whole list.
        if (std::all_of(elements.begin(), elements.end(), [](const QJsonValue &tool) { return tool.isObject(); }))
            tools = elements;
    } catch (const std::exception &) {
        // Silent: without a tool list no connector tool is offered until the next refresh.
    }
    if (self)
        replaceTools(tools);
}

// The texts are taken by value so that the coroutine owns them while suspended. No member is read
// after the co_await, so no QPointer is needed here.
QCoro::Task<ConnectorRegistry::Outcome> ConnectorRegistry::execute(QString tool, QString arguments, bool confirmed,
                                                                   CancellationToken token)
{
    QJsonObject request{{u"tool"_s, tool},
                        {u"arguments"_s, json::parseObject(arguments.toUtf8()).value_or(QJsonObject())}};
    // The key is left out of a first call rather than sent as false.
    if (confirmed)
        request.insert(u"confirmed"_s, true);

    QByteArray body;
    std::optional<QString> failure;
    try {
        auto sending = ConnectorClient::send(m_network, m_resolveRoute, u"/tools/execute"_s, "POST",
                                             QJsonDocument(request).toJson(QJsonDocument::Compact), token);
        body = co_await std::move(sending);
    } catch (const std::exception &error) {
        failure = describeError(error);
    }
    if (failure)
        co_return finishedWithError(*failure);

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        co_return finishedWithError(u"The server's reply is not JSON: "_s + parseError.errorString() + u'.');
    const QJsonObject reply = document.object();

    // Only the JSON boolean true counts, not 1 or the string "true". This comes before the error
    // and data tests, so a request for approval is not mistaken for a result.
    if (reply.value(u"requiresConfirmation"_s) == QJsonValue(true)) {
        const QJsonValue summary = reply.value(u"summary"_s);
        // Without a string summary the tool's name stands in, and an unrecognised risk counts as a
        // write.
        PendingToolCall pending{QUuid::createUuid(), tool, summary.isString() ? summary.toString() : tool,
                                fromRaw<ConnectorRisk>(reply.value(u"risk"_s).toString()).value_or(ConnectorRisk::Write)};
        co_return NeedsConfirmation{std::move(pending)};
    }
    // An empty error string counts as no error, and the reply is read on for its data.
    const QJsonValue error = reply.value(u"error"_s);
    if (error.isString() && !error.toString().isEmpty())
        co_return finishedWithError(error.toString());
    // {"data":{"b":1,"a":2}} gives {"a":2,"b":1}; {"id":7} has no "data", so the whole reply is
    // the result; {"data":5} or a null "data" gives "Done.".
    const QJsonValue data = reply.contains(u"data"_s) ? reply.value(u"data"_s) : QJsonValue(reply);
    if (!data.isObject() && !data.isArray())
        co_return Finished{u"Done."_s};
    co_return Finished{sortedJson(data)};
}

void ConnectorRegistry::setMarks(QString awaiting, QString notYetConnected, QString signInFailed,
                                 QString pageNotOpened)
{
    // All four are compared and then set before the one signal, so listeners see no half-changed
    // state. The parameters are copies because callers pass the members themselves for marks they
    // want to keep.
    if (awaiting == m_awaiting && notYetConnected == m_notYetConnected && signInFailed == m_signInFailed
        && pageNotOpened == m_pageNotOpened)
        return;
    m_awaiting = std::move(awaiting);
    m_notYetConnected = std::move(notYetConnected);
    m_signInFailed = std::move(signInFailed);
    m_pageNotOpened = std::move(pageNotOpened);
    Q_EMIT signInStateChanged();
}

QCoro::Task<QUrl> ConnectorRegistry::connect(QString slug)
{
    // Happens before the slug is checked, so even a refused slug clears these marks; `awaiting` is
    // kept.
    setMarks(m_awaiting, {}, {}, {});
    const std::optional<QString> path = ConnectorClient::connectorPath(slug);
    // Thrown inside the coroutine, so the caller meets it on awaiting the task, not on calling
    // connect().
    if (!path)
        throw ConnectorClientError(noSuchConnector);
    auto posting = ConnectorClient::post(m_network, m_resolveRoute, *path + u"/connect?return=app"_s, {});
    const QJsonObject reply = co_await std::move(posting);
    const QJsonValue address = reply.value(u"redirectUrl"_s);
    if (!address.isString())
        throw ConnectorClientError(u"The server's reply could not be read."_s);
    // Only a page the browser reaches over TLS, and no address that smuggles in a login.
    const QUrl page(address.toString(), QUrl::StrictMode);
    if (!page.isValid() || page.scheme() != u"https"_s || page.host().isEmpty() || !page.userName().isEmpty()
        || !page.password().isEmpty())
        throw ConnectorClientError(u"That connector did not return a sign-in page."_s);
    co_return page;
}

void ConnectorRegistry::beginSignIn(const QString &slug)
{
    // The old loop may be suspended in a refresh or a pause. Once cancelled it returns without
    // touching the marks, so those set next survive.
    if (m_wait)
        m_wait->cancel();
    setMarks(slug, {}, {}, {});
}

void ConnectorRegistry::signInPageNotOpened(const QString &slug)
{
    if (m_wait)
        m_wait->cancel();
    setMarks({}, m_notYetConnected, m_signInFailed, slug);
}

QString ConnectorRegistry::pageNotOpenedText()
{
    return u"The sign-in page could not be opened in a web browser."_s;
}

void ConnectorRegistry::waitForConnection(const QString &slug)
{
    // Cancels the old token before the next line replaces it; the other way round the old loop
    // could no longer be stopped. `slug` may refer to m_awaiting itself, which holds here because
    // it is set to the same text.
    beginSignIn(slug);
    m_wait = CancellationToken();
    spawn(waitUntilConnected(slug, *m_wait), connectorRegistryTag.toString());
}

QCoro::Task<> ConnectorRegistry::waitUntilConnected(QString slug, CancellationToken token)
{
    QPointer<ConnectorRegistry> self(this);
    // The list is looked at first and the pause follows, so an account already connected is
    // noticed without delay.
    for (int count = 0;; ++count) {
        if (token.isCancelled())
            co_return;
        auto refreshing = refresh();
        co_await std::move(refreshing);
        // A wait ended meanwhile changes nothing, not even a newer wait's marks.
        if (!self || token.isCancelled())
            co_return;
        // A failed refresh keeps the old list and still uses up one look. A slug the list does not
        // hold counts as not connected.
        const auto found = std::find_if(m_connectors.cbegin(), m_connectors.cend(),
                                        [&slug](const Connector &connector) { return connector.slug == slug; });
        if (found != m_connectors.cend() && found->connected) {
            setMarks({}, m_notYetConnected, m_signInFailed, m_pageNotOpened);
            co_return;
        }
        // Tested before the pause, so the last look, with count 29, is not followed by a useless
        // wait.
        if (count == signInRefreshes - 1)
            break;
        try {
            auto pausing = m_pause ? m_pause(token) : sleepFor(signInPause, token);
            co_await std::move(pausing);
        } catch (const CancelledError &) {
            // Whoever cancelled the wait has charge of the marks, so they are left alone.
            co_return;
        }
        if (!self)
            co_return;
    }
    if (!token.isCancelled())
        setMarks({}, slug, m_signInFailed, m_pageNotOpened);
}

void ConnectorRegistry::stopWaiting()
{
    if (m_wait)
        m_wait->cancel();
    setMarks({}, m_notYetConnected, m_signInFailed, m_pageNotOpened);
}

QCoro::Task<> ConnectorRegistry::disconnect(QString slug)
{
    const std::optional<QString> path = ConnectorClient::connectorPath(slug);
    if (!path)
        throw ConnectorClientError(noSuchConnector);
    QPointer<ConnectorRegistry> self(this);
    auto deleting = ConnectorClient::send(m_network, m_resolveRoute, *path, "DELETE", std::nullopt, {});
    co_await std::move(deleting);
    if (!self)
        co_return;
    // The list is not edited locally; the new state comes from the server, and the tools go with
    // the last connected connector. A failure of this refresh lands in lastError and does not make
    // disconnect() throw.
    auto refreshing = refresh();
    co_await std::move(refreshing);
}

bool ConnectorRegistry::handleReturn(const QUrl &url)
{
    if (url.scheme() != u"vantry"_s || url.host() != u"connected"_s)
        return false;
    const QUrlQuery query(url);
    // Lower-cased because waitUntilConnected() compares slugs exactly: "app=Mail" waits for
    // "mail".
    const QString slug = query.queryItemValue(u"app"_s, QUrl::FullyDecoded).toLower();
    if (slug.isEmpty())
        return true;
    const bool failed = query.hasQueryItem(u"status"_s)
        && query.queryItemValue(u"status"_s, QUrl::FullyDecoded) == u"failed"_s;
    if (failed) {
        // Ends the current wait whichever connector it is for.
        stopWaiting();
        setMarks(m_awaiting, m_notYetConnected, slug, m_pageNotOpened);
    } else {
        // The return alone does not count as connected; that is settled by the server's list. A
        // missing or different status leads here too.
        waitForConnection(slug);
    }
    return true;
}
