// A connector action through the real window against the stand-in server: the model calls a
// connector tool, the server asks for confirmation, the sheet shows its summary, and the user's
// choice decides whether the server is called again and what the model is told.
#include "../standin/StandinFixture.h"
#include "window/WindowView.h"

#include "access/OpenRouterService.h"
#include "agents/ModelClient.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {
// Must be the same text as the confirm summary in the connector script below, since the tests look
// for it on the sheet and in the refusal.
const QString summary = u"Post “Ship it” to #general"_s;

class ConnectorApprovalEndToEndTest : public StandinFixture, public WindowViewFixture
{
protected:
    ConnectorApprovalEndToEndTest()
    {
        const GoogleTokens tokens = signInWithGoogle();
        // Set only here, after service and registry exist. That works because their lambdas read
        // signIn when they are called and not when they are created.
        signIn = std::make_unique<GoogleOAuth>(sessionOf(tokens), QUrl(url(u"/test/google/token"_s)));

        QString problem;
        // One user with Slack connected, one tool and one action. The action asks for confirmation
        // first and returns its data, with the ts 1700.01, once the call is confirmed.
        auto connectors = parseConnectorScript(R"({
            "connectors": {"standin-google-user": [
                {"slug": "slack", "name": "Slack", "group": "Chat", "sensitive": false,
                 "needsOwnCredentials": false, "connected": true, "status": "Connected"}]},
            "tools": [{"type": "function", "vantry": {"risk": "outbound"},
                       "function": {"name": "slack_post", "description": "Post a message to a channel.",
                                    "parameters": {"type": "object", "properties": {"text": {"type": "string"}}}}}],
            "actions": {"slack_post": {"confirm": {"summary": "Post “Ship it” to #general", "risk": "outbound"},
                                       "data": {"ts": "1700.01", "channel": "general"}}}
        })", &problem);
        // A failed parse is reported but does not stop the constructor, so an empty script stands
        // in for the missing one.
        EXPECT_TRUE(connectors) << problem.toStdString();
        m_server.setConnectorScript(connectors.value_or(ConnectorScript{}));
        // Two rules recognise the outcome by the tool result: 1700.01 comes from the action's data
        // and "declined" from the refusal message. The final answer therefore reveals which result
        // reached the model. The calling rule has no tool result and starts the exchange.
        ScriptRule posted;
        posted.text = u"post"_s;
        posted.toolResult = u"1700.01"_s;
        posted.message = u"Posted."_s;
        ScriptRule refused = posted;
        refused.toolResult = u"declined"_s;
        refused.message = u"Left unposted."_s;
        ScriptRule calling;
        calling.text = u"post"_s;
        calling.toolCalls = QJsonArray{QJsonObject{{u"name"_s, u"slack_post"_s},
                                                   {u"arguments"_s, QJsonObject{{u"text"_s, u"Ship it"_s}}}}};
        m_server.setScript({posted, refused, calling});

        state = std::make_unique<ChatWindowState>(std::make_unique<ChatViewModel>(services(&modelClient, &registry)), routing, base);
    }
    // The window and its state go before the services they use.
    ~ConnectorApprovalEndToEndTest() override
    {
        // Both pointers are inherited, so without this they would still be alive when the service,
        // model client and registry of this class are destroyed.
        view.reset();
        state.reset();
    }

    // Shows the window, whose appearance refreshes the connectors, and sends `text` in Chat mode.
    void showAndSend(const QString &text)
    {
        show(AppAppearance::Dark);
        // The connector list arrives from the server after the window is shown. A message sent
        // before that would go out without the tool. A failed ASSERT here leaves only this
        // function, not the test that called it.
        ASSERT_TRUE(testsupport::waitUntil([this] { return registry.isConnectorTool(u"slack_post"_s); }));
        ASSERT_EQ(vm().mode(), AppMode::Chat);
        vm().setInputText(text);
        vm().sendMessage();
        ASSERT_TRUE(testsupport::waitUntil([this] { return sheetOpen(); }));
    }

    [[nodiscard]] bool sheetOpen() const { return find(u"approvalSheet"_s)->property("opened").toBool(); }

    // Returns the bodies in the order in which the server recorded the requests, so the first and
    // second call can be told apart by index.
    [[nodiscard]] QList<QJsonObject> bodiesTo(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : m_server.requests()) {
            if (request.path == path)
                bodies.append(request.json().object());
        }
        return bodies;
    }

    // The tool message of the last model request; empty when it ends with another message.
    [[nodiscard]] QJsonObject lastToolMessage() const
    {
        // Needs at least one model request to have been made, because constLast() must not be
        // called on an empty list.
        const QJsonArray messages = bodiesTo(u"/chat/completions"_s).constLast().value(u"messages"_s).toArray();
        const QJsonObject last = messages.last().toObject();
        return last.value(u"role"_s).toString() == u"tool"_s ? last : QJsonObject();
    }

    // Declared before registry, which takes it as a constructor argument. In the same way service
    // comes before the connection and the model client that use it.
    const QString base = m_server.baseUrl().toString();
    std::unique_ptr<GoogleOAuth> signIn;
    OpenRouterService service{routing, m_network, [this](CancellationToken token) {
                                  return APIEndpoint::resolve(base, signIn.get(), std::move(token));
                              }};
    QMetaObject::Connection counting =
        QObject::connect(&service, &OpenRouterService::modelCallMade, &session, &CodeSession::countModelCall);
    ServiceModelClient modelClient{service};
    ConnectorRegistry registry{m_network, base, [this] { return APIEndpoint::resolve(base, signIn.get()); }};
};
} // namespace

TEST_F(ConnectorApprovalEndToEndTest, AllowingSendsTheConfirmedCallAndTheResultReachesTheModel)
{
    showAndSend(u"post the release news"_s);
    EXPECT_EQ(item(u"approvalLabel"_s)->property("text").toString(), u"Send something on your behalf"_s);
    EXPECT_EQ(item(u"approvalSummary"_s)->property("text").toString(), summary);
    EXPECT_EQ(item(u"allowButton"_s)->property("text").toString(), u"Allow once"_s);
    shoot(u"tool-approval-end-to-end-dark"_s);
    ASSERT_EQ(bodiesTo(u"/tools/execute"_s).size(), 1);
    // The first call goes out unconfirmed, and it is the server's answer to it that opens the
    // sheet.
    EXPECT_FALSE(bodiesTo(u"/tools/execute"_s).constFirst().contains(u"confirmed"_s));

    click(u"allowButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
    const QList<QJsonObject> calls = bodiesTo(u"/tools/execute"_s);
    // Guards the index 1 below. The second call must repeat the tool and its arguments unchanged
    // and differ only by the confirmed flag.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(1), (QJsonObject{{u"tool"_s, u"slack_post"_s},
                                        {u"arguments"_s, QJsonObject{{u"text"_s, u"Ship it"_s}}},
                                        {u"confirmed"_s, true}}));
    // The keys are in alphabetical order, channel before ts, although the script writes ts first,
    // because QJsonObject sorts its keys.
    EXPECT_EQ(lastToolMessage().value(u"content"_s).toString(), uR"({"channel":"general","ts":"1700.01"})"_s);
    EXPECT_EQ(vm().messages().constLast().content, u"Posted."_s);
    EXPECT_FALSE(sheetOpen());
}

TEST_F(ConnectorApprovalEndToEndTest, RefusingSendsNothingMoreAndTheModelHearsTheRefusal)
{
    showAndSend(u"post the release news"_s);
    click(u"denyButton"_s);
    ASSERT_TRUE(testsupport::waitUntil([this] { return !vm().isLoading(); }));
    // Still the one unconfirmed call: refusing does not contact the server about the tool again.
    EXPECT_EQ(bodiesTo(u"/tools/execute"_s).size(), 1);
    // Only the start is compared, so any text after the summary is left open. The word "declined"
    // in it is what selects the answer "Left unposted."
    EXPECT_TRUE(lastToolMessage().value(u"content"_s).toString().startsWith(u"[error] The user declined: "_s + summary));
    EXPECT_EQ(vm().messages().constLast().content, u"Left unposted."_s);
}
