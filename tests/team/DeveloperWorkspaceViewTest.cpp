// The workspace sheet itself, offscreen, against the stand-in.
#include "WorkspaceView.h"

#include <QSignalSpy>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {
class DeveloperWorkspaceViewTest : public WorkspaceViewFixture
{
protected:
    [[nodiscard]] QString statusText() const { return item(u"statusLine"_s)->property("text").toString(); }
};

const char *schemeName(AppAppearance appearance)
{
    return appearance == AppAppearance::Dark ? "dark" : "light";
}
} // namespace

// Without a team: the introduction, the MCP servers and the footer; the first load runs at once.
TEST_F(DeveloperWorkspaceViewTest, OpensWithoutATeamSectionAndListsTheServers)
{
    script(R"({"mcp": {"standin-google-user": [
        {"id": "m1", "name": "Build tools", "endpoint": "https://tools.example.com/mcp"},
        {"id": "m2", "name": "Docs <b>search</b>", "endpoint": "https://docs.example.com/mcp"}]}})");
    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        SCOPED_TRACE(schemeName(appearance));
        model = makeModel();
        show(appearance);
        ASSERT_TRUE(waitUntil([this] { return all(u"mcpRow"_s).size() == 2 && !model->busy(); }));
        EXPECT_FALSE(model->teamEnabled());
        EXPECT_FALSE(shows(u"teamSection"_s));
        EXPECT_TRUE(shows(u"reloadButton"_s));
        EXPECT_FALSE(shows(u"busyIndicator"_s));
        EXPECT_EQ(statusText(), QString());
        EXPECT_EQ(item(u"mcpTokenField"_s)->property("echoMode").toInt(), 2); // TextInput.Password
        shoot(u"developer-workspace-"_s + QString::fromLatin1(schemeName(appearance)));
    }
}

// While an action runs the column and Reload are disabled and the spinner shows; Done is not.
TEST_F(DeveloperWorkspaceViewTest, BusyDisablesTheColumnButNotDone)
{
    rules(R"([{"when": {"path": "/dev"}, "hang": true}])");
    show(AppAppearance::Dark);
    ASSERT_TRUE(waitUntil([this] { return !devRequests().isEmpty(); }));
    EXPECT_TRUE(model->busy());
    EXPECT_FALSE(item(u"workspaceColumn"_s)->isEnabled());
    EXPECT_FALSE(item(u"reloadButton"_s)->isEnabled());
    EXPECT_TRUE(shows(u"busyIndicator"_s));
    EXPECT_TRUE(item(u"workspaceDoneButton"_s)->isEnabled());
    shoot(u"developer-workspace-busy-dark"_s);

    // A press meanwhile is dropped.
    click(u"connectMcpButton"_s);
    EXPECT_EQ(devRequests().size(), 1);
    const QMetaObject *root = view->rootObject()->metaObject();
    QSignalSpy done(view->rootObject(), root->method(root->indexOfSignal("done()")));
    click(u"workspaceDoneButton"_s);
    EXPECT_EQ(done.size(), 1);
}

// A long refusal lands in the status line whole, and it can be selected and copied.
TEST_F(DeveloperWorkspaceViewTest, ALongErrorIsSelectable)
{
    const QString message = u"Your organisation's plan does not include the developer workspace. "_s.repeated(4)
        + u"Ask an owner to upgrade, then press Reload."_s;
    rules(QByteArray(R"([{"when": {"path": "/dev"}, "status": 403, "message": ")") + message.toUtf8() + "\"}]");
    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        SCOPED_TRACE(schemeName(appearance));
        model = makeModel();
        show(appearance);
        ASSERT_TRUE(waitUntil([this] { return !model->busy() && !model->status().isEmpty(); }));
        EXPECT_EQ(statusText(), message);
        QQuickItem *status = item(u"statusLine"_s);
        EXPECT_TRUE(status->property("selectByMouse").toBool());
        EXPECT_EQ(status->property("textFormat").toInt(), int(Qt::PlainText));
        QMetaObject::invokeMethod(status, "selectAll");
        EXPECT_EQ(status->property("selectedText").toString(), message);
        shoot(u"developer-workspace-error-"_s + QString::fromLatin1(schemeName(appearance)));
    }
}

// Registering through the sheet: the fields clear and the new server is listed.
TEST_F(DeveloperWorkspaceViewTest, RegistersThroughTheForm)
{
    script("{}");
    show(AppAppearance::Light);
    ASSERT_TRUE(waitUntil([this] { return !model->busy(); }));
    model->setName(u"Build tools"_s);
    model->setEndpoint(u"https://tools.example.com/mcp"_s);
    EXPECT_EQ(item(u"mcpNameField"_s)->property("text").toString(), u"Build tools"_s);
    click(u"connectMcpButton"_s);
    ASSERT_TRUE(waitUntil([this] { return all(u"mcpRow"_s).size() == 1 && !model->busy(); }));
    EXPECT_EQ(item(u"mcpNameField"_s)->property("text").toString(), QString());
    click(all(u"disconnectMcpButton"_s).value(0));
    ASSERT_TRUE(waitUntil([this] { return all(u"mcpRow"_s).isEmpty() && !model->busy(); }));
    EXPECT_EQ(devRequests().at(devRequests().size() - 3).method, "DELETE");
}

// The foot of the scrolling column takes clicks like the rest: a button scrolled down to the
// column's lower edge is pressed by a click on its lower part.
TEST_F(DeveloperWorkspaceViewTest, AButtonAtTheFootOfTheScrollingColumnTakesItsClick)
{
    script("{}");
    show(AppAppearance::Dark, 420);
    ASSERT_TRUE(waitUntil([this] { return !model->busy(); }));
    model->setName(u"Build tools"_s);
    model->setEndpoint(u"https://tools.example.com/mcp"_s);
    QQuickItem *scroll = item(u"workspaceScroll"_s);
    QQuickItem *connect = item(u"connectMcpButton"_s);
    ASSERT_NE(scroll, nullptr);
    ASSERT_NE(connect, nullptr);
    auto *flickable = scroll->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flickable, nullptr);
    (void)view->grabWindow();
    // Scrolled so that the button's lower edge is the column's.
    const qreal bottom = connect->mapToItem(flickable->property("contentItem").value<QQuickItem *>(),
                                            QPointF(0, connect->height())).y();
    ASSERT_GT(bottom, flickable->height());
    flickable->setProperty("contentY", bottom - flickable->height());
    (void)view->grabWindow();
    const QRectF area = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
    const QRectF button = connect->mapRectToScene(QRectF(0, 0, connect->width(), connect->height()));
    ASSERT_NEAR(button.bottom(), area.bottom(), 1);
    shoot(u"developer-workspace-foot-dark"_s);

    const qsizetype before = devRequests().size();
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPointF(button.center().x(), button.bottom() - 4).toPoint());
    ASSERT_TRUE(waitUntil([this] { return all(u"mcpRow"_s).size() == 1 && !model->busy(); }));
    EXPECT_GT(devRequests().size(), before);
}
