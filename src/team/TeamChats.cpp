// A member's synced chats, read page by page, and one chat as a transcript; read only.
#include "core/Json.h"
#include "team/DeveloperRequestError.h"
#include "team/DeveloperWorkspaceModel.h"
#include "team/TeamRules.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

// A missing "chats" key counts as an empty page, but a value that does not decode throws before
// any field changes, so the chats already listed stay.
QCoro::Task<> DeveloperWorkspaceModel::loadTeamChats(qint64 cursor)
{
    auto asking = call(TeamRules::chatPath(m_chatMember, std::nullopt, cursor), "GET");
    const QJsonObject reply = co_await std::move(asking);
    const QJsonValue listed = reply.contains(u"chats") ? reply.value(u"chats") : QJsonValue(QJsonArray());
    std::optional<QList<DeveloperTeamChat>> page = DeveloperRecords::teamChats(listed);
    if (!page)
        throw DeveloperReplyError();
    // Pages after the first are appended as they come, repeats included.
    setTeamChats(cursor == 0 ? std::move(*page) : m_teamChats + *page);
    // A reply without a usable cursor keeps the requested one: after asking from 40, m_chatCursor
    // is still 40.
    setChatCursor(json::toInteger(reply.value(u"cursor")).value_or(cursor));
    setMoreChats(reply.value(u"more") == QJsonValue(true));
    // Must follow setTeamChats(), since the title depends on whether the updated list is empty.
    setTeamChatTitle(TeamRules::chatsTitle(m_chatMember, m_teamChats.isEmpty()));
}

QCoro::Task<> DeveloperWorkspaceModel::readTeamChat(QString id)
{
    auto asking = call(TeamRules::chatPath(m_chatMember, id, 0), "GET");
    const QJsonObject reply = co_await std::move(asking);
    setTeamChatText(TeamRules::transcript(reply));
}

QCoro::Task<> DeveloperWorkspaceModel::startReadingChats(QString email)
{
    // Set before loading, because loadTeamChats() builds its path from m_chatMember. The
    // transcript is emptied so that the previous member's text does not stand under the new
    // heading.
    setChatMember(email);
    setTeamChatText(QString());
    auto loading = loadTeamChats(0);
    co_await std::move(loading);
}

void DeveloperWorkspaceModel::readTeamChats(const QString &email)
{
    perform([this, email] { return startReadingChats(email); });
}

void DeveloperWorkspaceModel::loadMoreChats()
{
    // The cursor is read when the action starts, and is the one the last loaded page left.
    perform([this] { return loadTeamChats(m_chatCursor); });
}

void DeveloperWorkspaceModel::readChat(const QString &id)
{
    perform([this, id] { return readTeamChat(id); });
}
