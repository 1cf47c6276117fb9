// "/connectors": the sheet, a browser sign-in of one app, or a refresh naming the connected apps.
#include "chat/ChatViewModel.h"

#include "commands/HelpDeskReplies.h"
#include "connectors/ConnectorRegistry.h"
#include "core/Errors.h"
#include "platform/DesktopOpener.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Only "add", "connect" and "refresh" are acted on here; an empty argument or any other word opens
// the sheet.
void ChatViewModel::manageConnectors(const QString &argument)
{
    const SlashCommand command(CodeCommand::Connectors);
    // Words are split at spaces only.
    const QStringList words = argument.split(u' ', Qt::SkipEmptyParts);
    // value(0) gives an empty string when there are no words, where at(0) would be out of range.
    const QString first = words.value(0).toLower();
    if (first == u"add"_s || first == u"connect"_s) {
        if (words.size() < 2) {
            answer(command, argument, HelpDeskReplies::connectorsWhichApp());
            return;
        }
        // Only the second word counts: "add Notes now" gives the slug "notes", and "now" is
        // ignored.
        const QString slug = words.at(1).toLower();
        QPointer<ChatViewModel> self(this);
        answerLater(command, argument, [self, slug]() -> QCoro::Task<QString> {
            if (!self)
                co_return QString();
            auto starting = self->startConnectorSignIn(slug);
            const QString reply = co_await std::move(starting);
            co_return reply;
        });
        return;
    }
    if (first == u"refresh"_s) {
        QPointer<ChatViewModel> self(this);
        answerLater(command, argument, [self]() -> QCoro::Task<QString> {
            if (!self)
                co_return QString();
            auto refreshing = self->m_services.connectors.refresh();
            co_await std::move(refreshing);
            // Checked a second time because the view model can be destroyed while the refresh is
            // awaited.
            if (!self)
                co_return QString();
            QStringList connected;
            // The reference is taken after the await and used without another suspension, so it
            // does not have to outlive a later refresh.
            const QList<Connector> &connectors = self->m_services.connectors.connectors();
            for (const Connector &connector : connectors) {
                if (connector.connected)
                    connected.append(connector.name);
            }
            // The last error is passed on together with the names, so the reply can draw on both.
            co_return HelpDeskReplies::connectorsRefreshed(self->m_services.connectors.lastError(), connected);
        });
        return;
    }
    clearComposer();
    requestUI(CodeUIRequest::Connectors);
}

// Asks for the sign-in page, marks the sign-in as begun and opens the page in that order. Every
// outcome becomes a reply text.
QCoro::Task<QString> ChatViewModel::startConnectorSignIn(QString slug)
{
    QPointer<ChatViewModel> self(this);
    std::optional<QUrl> page;
    QString failure;
    try {
        auto connecting = m_services.connectors.connect(slug);
        page = co_await std::move(connecting);
    } catch (const std::exception &error) {
        // The error is kept as text and page stays empty, so a thrown error and a call that gives
        // no page share one failure reply.
        failure = describeError(error);
    }
    if (!self)
        co_return QString();
    if (!page)
        co_return HelpDeskReplies::connectorSignInFailed(slug, failure);
    // One call ends an earlier wait, marks this sign-in as under way and clears the other marks.
    m_services.connectors.beginSignIn(slug);
    // A missing opener counts as a failed opening. The sign-in was already marked as begun, so the
    // registry is told that its page did not open.
    if (!m_services.opener || !m_services.opener->open(*page)) {
        m_services.connectors.signInPageNotOpened(slug);
        co_return HelpDeskReplies::connectorSignInFailed(slug, ConnectorRegistry::pageNotOpenedText());
    }
    co_return HelpDeskReplies::connectorSignInStarted(slug);
}
