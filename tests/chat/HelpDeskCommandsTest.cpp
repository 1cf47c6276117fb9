// /connectors, /doctor, /update and /terminal-setup through the real view model, against the fake server, with the
// desktop's opener captured.
#include "ChatFixture.h"
#include "commands/EnglishLocale.h"

#include "../connectors/ServerRoute.h"

#include "access/OwnKeyCoverage.h"
#include "code/TerminalApp.h"
#include "code/TranscriptMarkdown.h"
#include "code/VantryHome.h"
#include "platform/AppInfo.h"
#include "commands/HelpDeskReplies.h"
#include "support/FakeServer.h"
#include "support/PageCatcher.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using testsupport::FakeServer;
using testsupport::ScriptedReply;

namespace {

// Builds the body of a connector list by joining text. The slug is the name in lower case, so
// {"Gmail", true} gives slug gmail, name Gmail, connected true. Names go in unescaped, so they
// must hold no quotes or backslashes. The comma goes before each record except the first, when
// `records` is still empty.
QByteArray listOf(const QList<std::pair<const char *, bool>> &apps)
{
    QByteArray records;
    for (const auto &[name, connected] : apps) {
        records += (records.isEmpty() ? "" : ",") + QByteArray(R"({"slug":")") + QByteArray(name).toLower()
            + R"(","name":")" + name + R"(","group":"G","sensitive":false,"needsOwnCredentials":false,"connected":)"
            + (connected ? "true" : "false") + R"(,"status":""})";
    }
    return "{\"connectors\":[" + records + "]}";
}

// Adds a connector registry that talks to the fake server. It stands beside the base fixture's
// `connectors`, and codeChat hands this one to the view model, so a test that scripts a connector
// route must build its chat through codeChat.
class HelpDeskCommandsTest : public ChatFixture
{
protected:
    HelpDeskCommandsTest()
    {
        // An empty tool list is scripted for all tests here, so a request for it has an answer
        // without each test adding one.
        server.on("GET", u"/tools"_s, ScriptedReply::json(200, QByteArray(R"({"tools":[]})")));
        // One millisecond between looks at the server keeps a wait for a connection short. A test
        // that needs the wait to stand still sets its own pause.
        registry.setPause([](CancellationToken token) { return sleepFor(std::chrono::milliseconds(1), token); });
    }

    // Makes a Code-mode view model whose outside effects can be read back: opened pages land in
    // `browser` and requested sheets in `requests`. The server address stays empty unless a test
    // passes one, as the /doctor test does.
    ChatViewModel &codeChat(const QString &serverAddress = {})
    {
        // The previous view model goes first, so two of them do not work over the same database
        // and session at once.
        model.reset();
        ChatViewModel::Services withOpener = services(nullptr, &registry);
        withOpener.opener = &browser.opener;
        withOpener.account = &auth;
        withOpener.ownKeys = &ownKeys;
        withOpener.serverAddress = serverAddress;
        model = std::make_unique<ChatViewModel>(withOpener);
        model->setMode(AppMode::Code);
        model->onUIRequest = [this](CodeUIRequest request) { requests.append(request); };
        return *model;
    }

    // Waits for the reply after the echo of a command answered later.
    static QString laterReply(ChatViewModel &chat, qsizetype before)
    {
        // A command adds two messages, its echo and its reply, so with `before` at 0 the wait ends
        // at 2. On a timeout the count is checked again and an empty string returned, so the echo
        // is not mistaken for the reply.
        EXPECT_TRUE(testsupport::waitUntil([&] { return chat.messages().size() == before + 2; }));
        return chat.messages().size() == before + 2 ? chat.messages().last().content : QString();
    }

    EnglishLocale english;
    FakeServer server;
    QNetworkAccessManager network;
    // Declared after `server` and `network`, because members are initialised in the order of
    // declaration and this one reads both. The route lambda holds its own copy of the address.
    ConnectorRegistry registry{network, server.baseUrl().toString(),
                               [base = server.baseUrl().toString()] { return routeTo(base); }};
    PageCatcher browser;
    OwnKeyCoverage ownKeys{OwnKeys{}};
    QList<CodeUIRequest> requests;
};

TEST_F(HelpDeskCommandsTest, ConnectorsWithoutAddOrRefreshOpensTheSheet)
{
    ChatViewModel &chat = codeChat();
    // Other words after /connectors, with or without an app, lead to the sheet just as the bare
    // command does.
    for (const QString &typed : {u"/connectors"_s, u"/connectors remove gmail"_s, u"/connectors list"_s,
                                 u"/connectors disconnect"_s}) {
        SCOPED_TRACE(typed.toStdString());
        // One view model serves all four lines, so the requests of the line before are dropped.
        requests.clear();
        type(chat, typed);
        EXPECT_EQ(requests, QList<CodeUIRequest>{CodeUIRequest::Connectors});
        // Opening the sheet leaves no trace in the chat: no echo, an empty composer and no active
        // command.
        EXPECT_TRUE(chat.messages().isEmpty());
        EXPECT_TRUE(chat.inputText().isEmpty());
        EXPECT_FALSE(chat.activeCommand());
    }
    // An add without an app is answered on the spot with an example, so the two messages can be
    // checked without waiting.
    type(chat, u"/connectors add"_s);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().last().content, u"Which app? /connectors add gmail"_s);
    EXPECT_EQ(server.requestCount(), 0);
}

// Covers two sign-ins in one chat. The first must take the place of a wait already running for
// another app; the second must be refused for its page address.
TEST_F(HelpDeskCommandsTest, ConnectorsAddStartsTheSignInOfTheTypedSlug)
{
    ChatViewModel &chat = codeChat();
    server.on("POST", u"/connectors/gmail/connect"_s,
              ScriptedReply::json(200, QByteArray(R"({"redirectUrl":"https://apps.example.com/gmail"})")));
    // Slack is listed as not connected, so the wait for it goes on into its pause instead of
    // ending.
    server.on("GET", u"/connectors"_s, ScriptedReply::json(200, listOf({{"Slack", false}})));
    // An earlier sign-in is being waited for; its pause lasts until the wait ends.
    int pausesEnded = 0;
    // An hour outlasts the test, so the pause can end just through its token. The cancellation is
    // counted and thrown on, so that the registry's wait sees it too.
    registry.setPause([&pausesEnded](CancellationToken token) -> QCoro::Task<> {
        try {
            auto sleeping = sleepFor(std::chrono::hours(1), token);
            co_await std::move(sleeping);
        } catch (const CancelledError &) {
            ++pausesEnded;
            throw;
        }
    });
    registry.waitForConnection(u"slack"_s);
    // The first request shows that the wait for slack is under way, so the sign-in below really
    // replaces a running wait.
    ASSERT_TRUE(server.waitForRequests(1));

    // The capital letter, the double space and the extra word check the parsing: the slug comes
    // out as gmail, while the echo keeps the line as typed.
    type(chat, u"/connectors Add  Gmail now"_s);
    EXPECT_EQ(chat.messages().first().content, u"/connectors Add  Gmail now"_s);
    EXPECT_EQ(laterReply(chat, 0),
              u"Finish signing in to gmail in your browser. It shows as connected in /connectors once that is done."_s);
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl(u"https://apps.example.com/gmail"_s)});
    // The wait has moved from slack to gmail; there is one awaited app at a time.
    EXPECT_EQ(registry.awaiting(), u"gmail"_s);
    // The earlier wait has ended in its pause.
    EXPECT_TRUE(testsupport::waitUntil([&pausesEnded] { return pausesEnded == 1; }));
    // A wait that another sign-in replaced does not count as an app that failed to connect.
    EXPECT_TRUE(registry.notYetConnected().isEmpty());

    // The typed app goes as one segment; a page that is not https opens nothing.
    server.on("POST", u"*"_s, ScriptedReply::json(200, QByteArray(R"({"redirectUrl":"http://apps.example.com/x"})")));
    // Put into the path as it stands, this text would climb a folder and start a query. Encoded,
    // its slash, question mark and equals sign become %2F, %3F and %3D.
    type(chat, u"/connectors add ../x?y="_s);
    EXPECT_EQ(laterReply(chat, 2),
              u"Couldn't start the ../x?y= sign-in: That connector did not return a sign-in page."_s);
    EXPECT_EQ(server.requests().constLast().rawPath, "/connectors/..%2Fx%3Fy%3D/connect");
    // The count is still 1, from gmail: the http page was turned down before it reached the
    // opener.
    EXPECT_EQ(browser.opened.size(), 1);
}

TEST_F(HelpDeskCommandsTest, ConnectorsAddWithNoBrowserSaysSoAndWaitsForNothing)
{
    ChatViewModel &chat = codeChat();
    server.on("POST", u"/connectors/gmail/connect"_s,
              ScriptedReply::json(200, QByteArray(R"({"redirectUrl":"https://apps.example.com/gmail"})")));
    // The server gives a good page, but the opener now reports that it could not be shown. Waiting
    // for a sign-in the user cannot reach would be pointless, so no app may be awaited afterwards.
    browser.opens = false;
    type(chat, u"/connectors add gmail"_s);
    EXPECT_EQ(laterReply(chat, 0),
              u"Couldn't start the gmail sign-in: The sign-in page could not be opened in a web browser."_s);
    EXPECT_TRUE(registry.awaiting().isEmpty());
    // The connectors sheet shows it under the connector.
    EXPECT_EQ(registry.pageNotOpened(), u"gmail"_s);

    // The next sign-in starts clean.
    browser.opens = true;
    type(chat, u"/connectors add gmail"_s);
    EXPECT_EQ(laterReply(chat, 2),
              u"Finish signing in to gmail in your browser. It shows as connected in /connectors once that is done."_s);
    // A new attempt clears the mark left by the failed one, or the sheet would go on showing it
    // beside a sign-in that works.
    EXPECT_TRUE(registry.pageNotOpened().isEmpty());
    EXPECT_EQ(registry.awaiting(), u"gmail"_s);
    // No reply scripted here reports gmail as connected, so the wait is ended by hand.
    registry.stopWaiting();
}

// The reply names the connected apps in the order of the list: of Gmail, Jira and Slack with Jira
// unconnected, Gmail and Slack remain. On a failure it carries the message from the server's error
// body.
TEST_F(HelpDeskCommandsTest, ConnectorsRefreshNamesTheConnectedApps)
{
    ChatViewModel &chat = codeChat();
    struct Row {
        const char *name;
        ScriptedReply list;
        QString expected;
    };
    const Row rows[] = {
        {"two connected", ScriptedReply::json(200, listOf({{"Gmail", true}, {"Jira", false}, {"Slack", true}})),
         u"Connected apps refreshed: Gmail, Slack."_s},
        {"none connected", ScriptedReply::json(200, listOf({{"Jira", false}})), u"Connected apps refreshed: none yet."_s},
        {"a failure", ScriptedReply::json(500, QByteArray(R"({"error":{"message":"Down."}})")),
         u"Couldn't refresh your apps: Down."_s},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row scripts the same route anew, and the new reply takes the place of the last one.
        server.on("GET", u"/connectors"_s, row.list);
        // The chat is kept between rows, so the count to start from grows: 0, then 2, then 4.
        const qsizetype before = chat.messages().size();
        type(chat, u"/connectors refresh"_s);
        EXPECT_EQ(laterReply(chat, before), row.expected);
    }

    // Without a server the registry records nothing, so the list is empty.
    ConnectorRegistry serverless(network, QString(), [] { return routeTo(QString()); });
    model.reset();
    // Put together here, because codeChat would hand over `registry`, which has a server.
    ChatViewModel::Services without = services(nullptr, &serverless);
    model = std::make_unique<ChatViewModel>(without);
    model->setMode(AppMode::Code);
    type(*model, u"/connectors refresh"_s);
    EXPECT_EQ(laterReply(*model, 0), u"Connected apps refreshed: none yet."_s);
}

TEST_F(HelpDeskCommandsTest, DoctorEchoesAtOnceAndAnswersInTheChatItWasTypedIn)
{
    // A second server takes the health check, so that its requests are counted apart from those of
    // the connector registry.
    FakeServer healthServer;
    ASSERT_TRUE(healthServer.useTls());
    healthServer.on("GET", u"/health"_s, ScriptedReply::json(200, QByteArray(R"({"ok":true,"keyConfigured":false})")));
    server.on("GET", u"/connectors"_s, ScriptedReply::json(200, listOf({{"Gmail", true}})));
    // The address ends in /v1, yet the check must arrive at /health: the path is replaced, not
    // added to.
    ChatViewModel &chat = codeChat(healthServer.baseUrl().toString() + u"/v1"_s);
    // Starting from two stored messages, the echo makes three and the report four.
    const QUuid typedIn = stored({said(u"hello"_s), said(u"Hi."_s, MessageRole::Assistant)}).id;
    chat.select(typedIn);
    type(chat, u"/doctor"_s);
    ASSERT_EQ(chat.messages().size(), 3);
    EXPECT_EQ(chat.messages().last().content, u"/doctor"_s);
    // The user leaves before the report is in. It must still go to the chat where /doctor was
    // typed, not to the one on screen.
    chat.newChat();

    // Read from the store, because the view model now shows the new chat and its messages would
    // not reveal the report.
    ASSERT_TRUE(testsupport::waitUntil([this, &typedIn] {
        const std::optional<Conversation> stored = otherStore().conversation(typedIn);
        return stored && stored->messages.size() == 4;
    }));
    // The two problems in the heading are the missing model key and the Voduzo folder that was not
    // chosen.
    const QString report = otherStore().conversation(typedIn)->messages.last().content;
    EXPECT_TRUE(report.startsWith(u"**Doctor: 2 problems**\n\n- ✓ **Signed in** — "_s)) << report.toStdString();
    EXPECT_TRUE(report.contains(u"\n- ✓ **Server** — 127.0.0.1\n- ✗ **Models** — the server has no model key\n"_s));
    EXPECT_TRUE(report.contains(u"\n- ✗ **Voduzo folder** — none chosen — + menu, Voduzo folder…\n"_s));
    EXPECT_TRUE(report.contains(u"\n- ✓ **Connectors** — 1 connected\n"_s));
    EXPECT_TRUE(chat.messages().isEmpty());
    ASSERT_EQ(healthServer.requestCount(), 1);
    EXPECT_EQ(healthServer.requests().first().path, u"/health"_s);
    // The health check goes out without the account's credentials, although the user is signed in.
    EXPECT_FALSE(healthServer.requests().first().hasHeader("Authorization"));
}

// The Git line says what git said of the Voduzo folder, and that git is missing when it is not on
// the PATH: a problem, not "all good".
TEST_F(HelpDeskCommandsTest, DoctorSaysWhenGitIsNotFound)
{
    const QString folder = home.file(u"project"_s);
    QDir().mkpath(folder);
    workspace.choose(folder);
    // An empty folder used as the whole PATH, so that no git can be found there.
    QTemporaryDir withoutGit;
    const struct {
        const char *name;
        // None means that the row keeps the PATH the tests were started with.
        std::optional<QByteArray> path;
        QString line;
    } rows[] = {
        {"git on the path", std::nullopt, u"\n- ✓ **Git** — not a repository (/diff and reviews use this chat's changes)"_s},
        {"no git on the path", QFile::encodeName(withoutGit.path()),
         u"\n- ✗ **Git** — git was not found (/diff and reviews use this chat's changes)"_s},
    };
    // The first row needs a real git on this machine. Without this check its absence would show up
    // as a puzzling difference in the report.
    ASSERT_FALSE(QStandardPaths::findExecutable(u"git"_s).isEmpty());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnv path("PATH", row.path ? row.path : std::optional(qgetenv("PATH")));
        // A new view model for each row starts with an empty chat, so the reply is awaited from a
        // count of 0.
        ChatViewModel &chat = codeChat();
        type(chat, u"/doctor"_s);
        const QString report = laterReply(chat, 0);
        EXPECT_TRUE(report.contains(row.line)) << report.toStdString();
        EXPECT_FALSE(report.startsWith(u"**Doctor: all good**"_s));
    }
}

// A typed argument is dropped: the echo is the bare command, and the page opens all the same.
TEST_F(HelpDeskCommandsTest, UpdateWithAnArgumentOpensTheDownloadPage)
{
    ChatViewModel &chat = codeChat();
    type(chat, u"/update 2.0 now"_s);
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages().at(0).content, u"/update"_s);
    EXPECT_EQ(chat.messages().at(1).content, u"Opening the download page. Install the new version over this one; "
                                             "your chats and settings are kept."_s);
    // The answer comes from the app itself, not from a model, and is marked so.
    EXPECT_TRUE(chat.messages().at(1).isLocal);
    EXPECT_EQ(browser.opened, QList<QUrl>{TerminalApp::downloadPage()});
}

// Stand-ins for the terminal app at the places it is looked for, the first executable one counting.
TEST_F(HelpDeskCommandsTest, TerminalSetupFindsTheTerminalAppAndItsVersion)
{
    QTemporaryDir bin;
    // Writes a small shell script that its owner may run and returns its path. The file is closed
    // when the lambda returns, before anything runs it.
    const auto program = [&bin](const QString &name, const QByteArray &body) {
        QFile file(bin.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + body + '\n');
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file.fileName();
    };
    const QString notExecutable = bin.filePath(u"plain"_s);
    // Made without permission to execute, so this file exists but must be passed over like a
    // missing one.
    QFile(notExecutable).open(QIODevice::WriteOnly);
    // The blanks around the output check the trimming: the reply shows vantry 2.4.1 without them.
    const QString printing = program(u"printing"_s, "echo ' vantry 2.4.1 '");
    // Prints a version but exits with 2, so its output must not be used and the version reads
    // unknown.
    const QString failing = program(u"failing"_s, "echo 'vantry 2.4.1'; exit 2");
    const QString install = u"```sh\ncurl -fsSL "_s + AppInfo::installScript() + u" | bash\n```"_s;
    // The folder depends on the fixture's temporary VANTRY_HOME, so the expected text is worked
    // out here rather than written down.
    const QString chats = TranscriptMarkdown::abbreviatingHome(QDir(VantryHome::cliHome()).filePath(u"conversations"_s));
    const auto found = [&](const QString &path, const QString &version) {
        return u"**Terminal**\n\n- Installed: "_s + path + u"\n- Version: "_s + version + u"\n- Chats: "_s + chats
            + u", listed in the sidebar here\n\nType `vantry` in a project folder to start it. Running the installer "
              "again updates it:\n\n"_s
            + install;
    };

    struct Row {
        const char *name;
        QStringList candidates;
        QString reply;
    };
    // In the last row the failing program comes first and still counts as the one installed: the
    // search stops at the first executable and does not go on to one with a readable version.
    const QList<Row> rows{
        {"none installed", {bin.filePath(u"missing"_s), notExecutable},
         u"**Terminal**\n\nThe Vantry terminal app isn't installed. It runs the same agent in a terminal, with the "
         "same commands and chats. To install it, run this in a terminal:\n\n"_s
             + install + u"\n\nThen type `vantry` in a project folder."_s},
        {"a later place, with its version", {bin.filePath(u"missing"_s), notExecutable, printing, failing},
         found(printing, u"vantry 2.4.1"_s)},
        {"a version that cannot be read", {failing, printing}, found(failing, u"unknown"_s)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The report is a static task that takes the places to look in, so it runs without a view
        // model and without regard to what this machine has installed.
        const auto reply = testsupport::awaitTask(ChatViewModel::terminalSetupReport(row.candidates));
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(*reply.value, row.reply);
    }
}

} // namespace
