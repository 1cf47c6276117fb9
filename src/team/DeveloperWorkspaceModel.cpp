/*
 * Holds the developer workspace's state and fills it from the server. An action enters through
 * perform(), which admits one at a time and starts run(); run() awaits it and turns a failure into
 * the status text. Requests made by load() go through call(), which signs them and checks after
 * its waits that the model still exists and the account is the same. When the signed-in account
 * changes, the loaded data is cleared and the window is asked to close.
 */
#include "team/DeveloperWorkspaceModel.h"
#include "team/StateValue.h"

#include "access/APIEndpoint.h"
#include "account/GoogleOAuth.h"
#include "core/Async.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"
#include "team/DeveloperRequestError.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {
constexpr QStringView developerWorkspaceModelTag = u"DeveloperWorkspace";
constexpr std::chrono::seconds workspaceRequestTimeout{90};

// The path without its query, which can hold an e-mail address: what a log line may name.
QString loggedPath(const QString &path)
{
    // Without a '?' indexOf() gives -1, and left() with a negative count returns the whole path.
    return path.left(path.indexOf(u'?'));
}
} // namespace

DeveloperWorkspaceModel::DeveloperWorkspaceModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Recorded before the connection is made, so the first session signal is compared with the
    // account the model started with.
    m_account = currentAccount();
    connect(m_services.signIn, &GoogleOAuth::sessionChanged, this, &DeveloperWorkspaceModel::sessionChanged);
}

DeveloperWorkspaceModel::~DeveloperWorkspaceModel() = default;

void DeveloperWorkspaceModel::setStatus(const QString &status)
{
    if (team::assignChanged(m_status, status))
        Q_EMIT statusChanged();
}

void DeveloperWorkspaceModel::setBusy(bool busy)
{
    if (team::assignChanged(m_busy, busy))
        Q_EMIT busyChanged();
}

void DeveloperWorkspaceModel::setTeamEnabled(bool enabled)
{
    if (team::assignChanged(m_teamEnabled, enabled))
        Q_EMIT teamEnabledChanged();
}

void DeveloperWorkspaceModel::setName(const QString &name)
{
    if (team::assignChanged(m_name, name))
        Q_EMIT nameChanged();
}

void DeveloperWorkspaceModel::setEndpoint(const QString &endpoint)
{
    if (team::assignChanged(m_endpoint, endpoint))
        Q_EMIT endpointChanged();
}

void DeveloperWorkspaceModel::setToken(const QString &token)
{
    if (team::assignChanged(m_token, token))
        Q_EMIT tokenChanged();
}

void DeveloperWorkspaceModel::setConnections(QList<DeveloperMCPConnection> connections)
{
    if (team::assignChanged(m_connections, std::move(connections)))
        Q_EMIT connectionsChanged();
}

QVariantList DeveloperWorkspaceModel::connectionRows() const
{
    QVariantList rows;
    for (const DeveloperMCPConnection &connection : m_connections)
        rows.append(QVariantMap{{u"id"_s, connection.id}, {u"name"_s, connection.name}, {u"endpoint"_s, connection.endpoint}});
    return rows;
}

std::optional<QString> DeveloperWorkspaceModel::currentAccount() const
{
    const auto &session = m_services.signIn->session();
    // None when signed out, and also when the session carries no user ID.
    return session ? session->userID : std::nullopt;
}

void DeveloperWorkspaceModel::sessionChanged()
{
    // A session change that keeps the same user ID ends here and leaves the loaded data in place.
    if (!team::assignChanged(m_account, currentAccount()))
        return;
    clearForAccountChange();
    Q_EMIT closeRequested();
}

// The busy flag is not touched: an action still running ends in run(), which resets it.
void DeveloperWorkspaceModel::clearForAccountChange()
{
    setTeamChatText(QString());
    setTeamChats({});
    setPeople({});
    setAssignments({});
    setConnections({});
    setToken(QString());
}

// The parameters are taken by value because the coroutine outlives the caller's arguments once it
// suspends.
QCoro::Task<QJsonObject> DeveloperWorkspaceModel::call(QString path, QByteArray method, std::optional<QJsonObject> body)
{
    QPointer<DeveloperWorkspaceModel> self(this);
    const std::optional<QString> account = currentAccount();
    auto resolving = APIEndpoint::resolve(m_services.serverAddress, m_services.signIn);
    const APIEndpoint::Route route = co_await std::move(resolving);
    // The model can be destroyed during any wait, so `self` is tested before a member is used
    // again.
    if (!self)
        throw Gone{};
    // The route was resolved for the account seen at the start; if that changed meanwhile, or
    // there was none, nothing is sent.
    if (!account || currentAccount() != account)
        throw GoogleOAuthError::accountChanged();

    // Strict parsing rejects a malformed address instead of repairing it, and the host test
    // catches a base that is empty or relative.
    const QUrl url(route.baseURL + path, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        throw DeveloperRequestError::noServer();
    QNetworkRequest request(url);
    // 90 seconds become 90000 ms; Qt aborts the transfer when no bytes move for that long.
    request.setTransferTimeout(int(std::chrono::milliseconds(workspaceRequestTimeout).count()));
    APIEndpoint::sign(request, route);
    QNetworkReply *sent = body ? m_services.network->sendCustomRequest(
                                     request, method, QJsonDocument(*body).toJson(QJsonDocument::Compact))
                               : m_services.network->sendCustomRequest(request, method);
    auto awaiting = awaitReply(sent, {});
    const ReplyPtr reply = co_await std::move(awaiting);
    if (!self)
        throw Gone{};

    // The status comes first: Qt reports an HTTP refusal as an error of its own as well.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 403 sets both a status and a reply error and must go on to the refusal below; only a
    // failure without a status, such as a refused connection, is a network error.
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
        throw NetworkError(reply->error());
    // Checked again so that a reply for the former account is never returned under the new one.
    if (!account || currentAccount() != account)
        throw GoogleOAuthError::accountChanged();
    // A body that is not a JSON object reads as an empty one, so a 502 with an HTML page still
    // ends as a refusal with the generic text.
    const QJsonObject object = json::parseObject(reply->readAll()).value_or(QJsonObject());
    const int code = status.isValid() ? status.toInt() : 0;
    if (code < 200 || code > 299) {
        logLine(developerWorkspaceModelTag, QString::fromLatin1(method) + u' ' + loggedPath(path) + u" refused with status "_s
                         + QString::number(code), LogLevel::Warning);
        const QJsonValue message = object.value(u"error").toObject().value(u"message");
        throw DeveloperRequestError::failed(message.isString() ? std::optional(message.toString()) : std::nullopt);
    }
    co_return object;
}

void DeveloperWorkspaceModel::perform(std::function<QCoro::Task<>()> action)
{
    // A second action while one runs is dropped, not queued.
    if (m_busy)
        return;
    setBusy(true);
    setStatus(QString());
    spawn(run(std::move(action)), developerWorkspaceModelTag.toString());
}

// The action is held by value in this coroutine's frame, so what it captured lives until its task
// ends.
QCoro::Task<> DeveloperWorkspaceModel::run(std::function<QCoro::Task<>()> action)
{
    QPointer<DeveloperWorkspaceModel> self(this);
    std::exception_ptr error;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (const Gone &) {
        // The model no longer exists, so there is no status or busy flag to update.
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // The status is set before busy clears, so a listener to busyChanged already sees the final
    // text.
    if (error)
        setStatus(describeCurrentError(error));
    setBusy(false);
}

QCoro::Task<> DeveloperWorkspaceModel::load()
{
    auto asking = call(u"/dev"_s, "GET");
    const QJsonObject dev = co_await std::move(asking);
    // Only an object says there is a team; its content is not read here.
    setTeamEnabled(dev.value(u"team").isObject());
    // A failure while loading the team ends the whole load, and the server list is then not
    // requested.
    if (m_teamEnabled) {
        auto loadingTeam = loadTeam();
        co_await std::move(loadingTeam);
    }
    auto listing = call(u"/dev/mcp"_s, "GET");
    const QJsonObject mcp = co_await std::move(listing);
    std::optional<DeveloperMCPList> list = DeveloperRecords::mcpList(mcp);
    // Thrown before the setter, so an unreadable reply leaves the connections as they were.
    if (!list)
        throw DeveloperReplyError();
    setConnections(std::move(list->connections));
}

void DeveloperWorkspaceModel::reload()
{
    // Returns without waiting for the server; the outcome shows through the change signals.
    perform([this] { return load(); });
}
