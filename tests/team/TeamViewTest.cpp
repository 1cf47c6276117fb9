// The team section of the real sheet, offscreen, for each role of the user.
#include "TeamFixture.h"
#include "WorkspaceView.h"

#include <QFontMetricsF>

#include <cmath>

using namespace Qt::StringLiterals;
using testsupport::waitUntil;

namespace {
class TeamViewTest : public WorkspaceViewOf<TeamFixture>
{
protected:
    // Shows the sheet for a user of `role` and waits for the first load.
    void open(const QByteArray &role, AppAppearance appearance)
    {
        // The script comes first because the first load reads it. A failed ASSERT below leaves
        // only this function, so the calling test still runs on after it.
        team(role);
        model = makeTeamModel();
        show(appearance, 1500);
        ASSERT_TRUE(waitUntil([this] { return model->teamEnabled() && !model->busy(); }));
        EXPECT_EQ(model->status(), QString());
    }
    // A null item gives an empty string, so a lookup that found nothing fails the comparison with
    // a message instead of crashing.
    [[nodiscard]] QString text(QQuickItem *item) const { return item ? item->property("text").toString() : QString(); }
    // What each member row shows: its line, then the labels of its visible buttons.
    [[nodiscard]] QStringList memberRow(int index) const
    {
        // An index past the end gives a null row, and with it an empty list.
        QQuickItem *row = all(u"memberRow"_s).value(index);
        if (!row)
            return {};
        // The search stays under this row because the rows use the same object names for their
        // parts.
        QStringList shown{text(drawn(row, u"memberLine"_s).value(0))};
        for (const QString &name : {u"readChatsButton"_s, u"roleButton"_s, u"removeMemberButton"_s}) {
            QQuickItem *button = drawn(row, name).value(0);
            // Hidden buttons are left out, so comparing the whole list also proves which buttons a
            // role is not offered. For an owner's row seen by an owner, only "Read team chats"
            // follows the line.
            if (button && button->isVisible())
                shown.append(text(button));
        }
        return shown;
    }
    // Walks the item tree depth first, with each child placed before its own children. The
    // starting item itself is not in the result.
    [[nodiscard]] static QList<QQuickItem *> descendants(QQuickItem *under)
    {
        QList<QQuickItem *> found;
        const QList<QQuickItem *> children = under->childItems();
        for (QQuickItem *child : children)
            found << child << descendants(child);
        return found;
    }
    [[nodiscard]] bool dialogOpen() const
    {
        // The dialog is searched for as a QObject in the object tree, not as an item. One that is
        // not found counts as closed, so a wait for closing alone does not prove that the dialog
        // exists.
        const auto *dialog = view->rootObject()->findChild<QObject *>(u"memberRemovalDialog"_s);
        return dialog && dialog->property("opened").toBool();
    }
};

// Names the appearance for failure traces and for the names given to shoot().
const char *schemeName(AppAppearance appearance)
{
    return appearance == AppAppearance::Dark ? "dark" : "light";
}
} // namespace

TEST_F(TeamViewTest, OwnerSeesMembersAssignmentsAndATranscript)
{
    // Each pass builds a new model and shows the sheet again, so nothing clicked in the dark pass
    // is carried by the model into the light one.
    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        SCOPED_TRACE(schemeName(appearance));
        open("owner", appearance);
        EXPECT_EQ(text(item(u"teamHeading"_s)), u"Team settings · owner"_s);
        EXPECT_TRUE(shows(u"acceptNoticeButton"_s));
        EXPECT_TRUE(shows(u"teamManagement"_s));
        ASSERT_EQ(all(u"memberRow"_s).size(), 4);
        // Neither owner's row offers a role change or removal, even to an owner.
        EXPECT_EQ(memberRow(0), (QStringList{u"olga@team.dev · owner"_s, u"Read team chats"_s}));
        EXPECT_EQ(memberRow(1), (QStringList{u"ana@team.dev · owner"_s, u"Read team chats"_s}));
        EXPECT_EQ(memberRow(2), (QStringList{u"adam@team.dev · admin"_s, u"Read team chats"_s, u"Make member"_s, u"Remove"_s}));
        // A member who has not signed in yet can still be promoted and removed. The role button
        // names the role it would give, so it reads the opposite way from the administrator's row
        // above.
        EXPECT_EQ(memberRow(3), (QStringList{u"a+b@team.dev · member · awaiting sign-in"_s, u"Read team chats"_s,
                                             u"Make administrator"_s, u"Remove"_s}));
        // Selectable text lets the user copy an address from the row.
        EXPECT_TRUE(item(u"memberLine"_s)->property("selectByMouse").toBool());
        // The server does not offer the starting choice, "github": the picker shows no entry.
        EXPECT_EQ(item(u"connectorPicker"_s)->property("currentIndex").toInt(), -1);
        // The two entries are there although none is chosen, so the index of -1 above does not
        // come from an empty list.
        EXPECT_EQ(item(u"connectorPicker"_s)->property("count").toInt(), 2);
        EXPECT_EQ(item(u"memberPicker"_s)->property("currentText").toString(), u"olga@team.dev"_s);
        ASSERT_EQ(all(u"assignmentRow"_s).size(), 2);
        // The chats block stays hidden until chats are asked for, which makes its absence here the
        // starting point for the click below.
        EXPECT_FALSE(shows(u"teamChatsBlock"_s));

        click(drawn(all(u"memberRow"_s).value(3), u"readChatsButton"_s).value(0));
        // Two buttons alone are not enough: the model drops an action started while another runs,
        // so the next click has to wait until it is idle.
        ASSERT_TRUE(waitUntil([this] { return all(u"teamChatButton"_s).size() == 2 && !model->busy(); }));
        EXPECT_TRUE(shows(u"loadMoreChatsButton"_s));
        EXPECT_EQ(text(all(u"teamChatButton"_s).value(1)), u"Untitled chat"_s);
        click(all(u"teamChatButton"_s).value(0));
        ASSERT_TRUE(waitUntil([this] { return shows(u"transcript"_s) && !model->busy(); }));
        QQuickItem *transcript = item(u"transcript"_s);
        // Messages are joined by an empty line, each led by its role. The single line break inside
        // the assistant's list has to survive as it is.
        EXPECT_EQ(text(transcript), u"user: Plan the release.\n\nassistant: 1. Freeze\n2. Tag"_s);
        EXPECT_TRUE(transcript->property("selectByMouse").toBool());
        EXPECT_EQ(transcript->property("font").value<QFont>().family(), u"monospace"_s);
        // The scheme is part of the name, which keeps the two passes apart: "team-owner-dark" and
        // "team-owner-light".
        shoot(u"team-owner-"_s + QString::fromLatin1(schemeName(appearance)));
    }
}

TEST_F(TeamViewTest, AdministratorRemovesMembersOnly)
{
    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        SCOPED_TRACE(schemeName(appearance));
        open("admin", appearance);
        ASSERT_EQ(all(u"memberRow"_s).size(), 4);
        EXPECT_EQ(memberRow(0), (QStringList{u"olga@team.dev · owner"_s, u"Read team chats"_s}));
        // An administrator can remove neither an owner nor a fellow administrator, and gets no
        // role button on the rows checked here. Only the plain member's row below adds "Remove".
        EXPECT_EQ(memberRow(2), (QStringList{u"adam@team.dev · admin"_s, u"Read team chats"_s}));
        EXPECT_EQ(memberRow(3), (QStringList{u"a+b@team.dev · member · awaiting sign-in"_s, u"Read team chats"_s, u"Remove"_s}));
        shoot(u"team-admin-"_s + QString::fromLatin1(schemeName(appearance)));
    }
}

TEST_F(TeamViewTest, MemberSeesTheNoticeAndTheirOwnAssignments)
{
    for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        SCOPED_TRACE(schemeName(appearance));
        open("member", appearance);
        EXPECT_EQ(text(item(u"teamHeading"_s)), u"Team settings · member"_s);
        // The management part is hidden for a member, while the notice and the assignments stay.
        EXPECT_FALSE(shows(u"teamManagement"_s));
        EXPECT_TRUE(shows(u"acceptNoticeButton"_s));
        ASSERT_EQ(all(u"assignmentRow"_s).size(), 2);
        // The button's label depends on the kind of assignment: the first row asks for an account
        // authorization, the second for an MCP setup.
        EXPECT_EQ(text(drawn(all(u"assignmentRow"_s).value(0), u"completeAssignmentButton"_s).value(0)),
                  u"Authorize my account"_s);
        EXPECT_EQ(text(drawn(all(u"assignmentRow"_s).value(1), u"completeAssignmentButton"_s).value(0)), u"Set up my MCP"_s);
        EXPECT_FALSE(shows(u"noAssignmentsText"_s));
        shoot(u"team-member-"_s + QString::fromLatin1(schemeName(appearance)));

        // Accepting hides the button and starts a sync round.
        const qsizetype before = rounds.size();
        // The count of rounds is taken before this click, so rounds from the first load or from an
        // earlier pass do not count.
        click(u"acceptNoticeButton"_s);
        ASSERT_TRUE(waitUntil([this] { return model->teamAccepted() && !model->busy(); }));
        EXPECT_FALSE(shows(u"acceptNoticeButton"_s));
        // The round is waited for separately because the model being idle does not show that it
        // has begun. The count must be exactly one higher.
        EXPECT_TRUE(waitUntil([this, before] { return rounds.size() == before + 1; }));
    }
}

TEST_F(TeamViewTest, RemovalAsksFirstAndCancelSendsNothing)
{
    open("owner", AppAppearance::Dark);
    // The button is looked up again for each click, so no pointer to a row's item is kept while
    // the dialog opens, closes or the list reloads.
    const auto removeButton = [this] { return drawn(all(u"memberRow"_s).value(3), u"removeMemberButton"_s).value(0); };
    // Serves twice: as the count that cancelling must leave unchanged, and later as the index of
    // the first request sent after confirming.
    const qsizetype before = devRequests().size();
    click(removeButton());
    ASSERT_TRUE(waitUntil([this] { return dialogOpen(); }));
    EXPECT_EQ(text(item(u"confirmRemovalButton"_s)), u"Remove a+b@team.dev"_s);
    shoot(u"team-removal-dark"_s);
    click(u"cancelRemovalButton"_s);
    ASSERT_TRUE(waitUntil([this] { return !dialogOpen(); }));
    // Cancelling must also clear the model's pending removal, not just close the dialog.
    EXPECT_FALSE(model->removalPending());
    EXPECT_EQ(devRequests().size(), before);

    click(removeButton());
    ASSERT_TRUE(waitUntil([this] { return dialogOpen(); }));
    click(u"confirmRemovalButton"_s);
    // Three rows show that the list was replaced after the removal, and an idle model that the
    // whole action has ended.
    ASSERT_TRUE(waitUntil([this] { return !dialogOpen() && all(u"memberRow"_s).size() == 3 && !model->busy(); }));
    // The removal is the request at the old count; the last request would be a later one, from the
    // reload. With 5 requests before, it is the one at index 5. The body is compared byte for
    // byte, so the order of the keys matters.
    EXPECT_EQ(devRequests().at(before).body, QByteArray(R"({"action":"remove","email":"a+b@team.dev","role":"member"})"));
}

// Text from the server is drawn as the words it is, markup and all: on buttons and in pickers.
TEST_F(TeamViewTest, ServerTextShowsItsOwnWords)
{
    const QString title = u"Why does <table> collapse?"_s;
    // Both a chat title and a connector name hold something that reads as an HTML tag, which a
    // label set to rich text would swallow.
    script(R"({"users": {"standin-google-user": {"team": true, "email": "ana@team.dev", "role": "owner"}},
        "notice": "Owners and administrators of Acme can read chats you sync from now on.",
        "members": [{"email": "ana@team.dev", "role": "owner", "signed_in": 1},
                    {"email": "bo@team.dev", "role": "member", "signed_in": 1}],
        "assignments": [],
        "connectors": ["<b>notion</b>", "linear"],
        "chats": {"bo@team.dev": [{"id": "t1", "title": "Why does <table> collapse?", "messages": []}]},
        "chatPageSize": 2})");
    model = makeTeamModel();
    show(AppAppearance::Dark, 1500);
    ASSERT_TRUE(waitUntil([this] { return model->teamEnabled() && !model->busy(); }));
    click(drawn(all(u"memberRow"_s).value(1), u"readChatsButton"_s).value(0));
    ASSERT_TRUE(waitUntil([this] { return all(u"teamChatButton"_s).size() == 1 && !model->busy(); }));

    // Every word is laid out: the label is as wide as the plain text.
    const auto drawnAsPlainText = [](QQuickItem *control, const QString &words) {
        // A control's text is drawn by its content item, so that is what gets measured. A missing
        // control or label counts as a failure, not a crash.
        auto *label = control ? control->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!label)
            return false;
        // Measured with the label's own font, or the two widths could not be compared.
        const QFontMetricsF metrics(label->property("font").value<QFont>());
        // The text property keeps the full string even when the label interprets the markup, so
        // equal text proves nothing alone. A swallowed "<table>" would make the drawn width
        // clearly smaller; the margin of 2 only absorbs rounding in the layout.
        return label->property("text").toString() == words
            && std::abs(label->property("contentWidth").toReal() - metrics.horizontalAdvance(words)) < 2;
    };
    EXPECT_TRUE(drawnAsPlainText(all(u"teamChatButton"_s).value(0), title));

    QQuickItem *picker = item(u"connectorPicker"_s);
    ASSERT_NE(picker, nullptr);
    // The entries are looked for only after this click has opened the picker.
    click(picker);
    QList<QQuickItem *> entries;
    ASSERT_TRUE(waitUntil([&] {
        // Each poll replaces the list, so the entries used after the wait are those of the last,
        // successful poll.
        entries = all(u"pickerEntry"_s);
        return entries.size() >= 2;
    }));
    // Any entry may match, so the test does not depend on the order of the connectors.
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(),
                            [&](QQuickItem *entry) { return drawnAsPlainText(entry, u"<b>notion</b>"_s); }));
    shoot(u"team-plain-text-dark"_s);
}

// The removal dialog keeps its text and buttons inside its width: a short address beside Cancel,
// a long one as wide as the dialog and broken onto more lines, every character of it shown.
TEST_F(TeamViewTest, TheRemovalDialogFitsAnyAddress)
{
    // The flag tells whether Cancel shares a line with the confirm button: true for the short
    // address, false for the one that takes the dialog's whole width.
    const struct {
        QString email;
        bool sideBySide;
    } cases[] = {
        {u"bo@team.dev"_s, true},
        {u"maximiliane.von-hohenzollern-sigmaringen.contractor@regional-subsidiary.engineering.team.dev"_s, false},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.email.toStdString());
        // The address is spliced into the JSON unescaped, which works because neither case holds a
        // quote or a backslash.
        script(QByteArray(R"({"users": {"standin-google-user": {"team": true, "email": "ana@team.dev", "role": "owner"}},
            "notice": "Owners and administrators of Acme can read chats you sync from now on.",
            "members": [{"email": "ana@team.dev", "role": "owner", "signed_in": 1},
                        {"email": ")") + row.email.toUtf8() + R"(", "role": "member", "signed_in": 1}],
            "assignments": [], "connectors": []})");
        for (const AppAppearance appearance : {AppAppearance::Dark, AppAppearance::Light}) {
            SCOPED_TRACE(schemeName(appearance));
            model = makeTeamModel();
            show(appearance, 1500);
            ASSERT_TRUE(waitUntil([this] { return model->teamEnabled() && !model->busy(); }));
            click(drawn(all(u"memberRow"_s).value(1), u"removeMemberButton"_s).value(0));
            ASSERT_TRUE(waitUntil([this] { return dialogOpen(); }));
            // Not checked for null, since dialogOpen() has just found the same object.
            auto *dialog = view->rootObject()->findChild<QObject *>(u"memberRemovalDialog"_s);
            auto *frame = dialog->property("background").value<QQuickItem *>();
            ASSERT_NE(frame, nullptr);
            QQuickItem *confirm = item(u"confirmRemovalButton"_s);
            QQuickItem *cancel = item(u"cancelRemovalButton"_s);
            (void)view->grabWindow();
            // Read after the grab, which renders a frame and so lets pending layout settle. Both
            // this rectangle and those of the items are in scene coordinates, so they can be
            // compared directly.
            const QRectF inside = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
            // The width is the same for both addresses: a long one must wrap, not widen the
            // dialog.
            EXPECT_EQ(inside.width(), 420);
            for (QQuickItem *shown : descendants(dialog->property("contentItem").value<QQuickItem *>())) {
                // Hidden and empty items draw no area of their own. Their children are still
                // checked, because the list holds every level.
                if (!shown->isVisible() || shown->width() <= 0 || shown->height() <= 0)
                    continue;
                const QRectF place = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
                EXPECT_TRUE(inside.contains(place)) << shown->metaObject()->className() << " at "
                                                    << place.x() << "," << place.y() << " " << place.width()
                                                    << "x" << place.height();
            }
            // The address is drawn whole: its label neither spills out of the button nor is cut.
            auto *label = confirm->property("contentItem").value<QQuickItem *>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->property("text").toString(), u"Remove "_s + row.email);
            // Half a pixel of slack allows for fractional text sizes.
            EXPECT_LE(label->property("contentWidth").toReal(), label->width() + 0.5);
            EXPECT_LE(label->property("contentHeight").toReal(), label->height() + 0.5);
            // A shortened label could pass the size checks above, so truncation is ruled out
            // separately.
            EXPECT_FALSE(label->property("truncated").toBool());
            // Equal y positions mean the buttons stand side by side, different ones that they are
            // stacked.
            EXPECT_EQ(cancel->y() == confirm->y(), row.sideBySide);
            shoot(u"team-removal-"_s + (row.sideBySide ? u"short-"_s : u"long-"_s)
                  + QString::fromLatin1(schemeName(appearance)));
            // Cancelling keeps the member in the script, so the pass for the other appearance
            // finds the same two rows.
            click(cancel);
            ASSERT_TRUE(waitUntil([this] { return !dialogOpen(); }));
        }
        // The long label's button takes its click.
        const qsizetype before = devRequests().size();
        // Runs once for each address, after both appearances, on the model and sheet of the last
        // pass.
        click(drawn(all(u"memberRow"_s).value(1), u"removeMemberButton"_s).value(0));
        ASSERT_TRUE(waitUntil([this] { return dialogOpen(); }));
        click(u"confirmRemovalButton"_s);
        ASSERT_TRUE(waitUntil([this] { return !dialogOpen() && all(u"memberRow"_s).size() == 1 && !model->busy(); }));
        EXPECT_EQ(devRequests().at(before).body,
                  QByteArray(R"({"action":"remove","email":")") + row.email.toUtf8() + R"(","role":"member"})");
    }
}

// At the sheet's own height the team chats come below the fold: asking for them, and then for a
// chat, brings each answer into the visible part of the scrolling column.
TEST_F(TeamViewTest, ReadingTeamChatsBringsThemIntoView)
{
    team("owner");
    model = makeTeamModel();
    // Shown without the height of 1500 that the other tests pass, since a sheet that tall could
    // show everything without scrolling.
    show(AppAppearance::Dark);
    ASSERT_TRUE(waitUntil([this] { return model->teamEnabled() && !model->busy(); }));
    QQuickItem *scroll = item(u"workspaceScroll"_s);
    ASSERT_NE(scroll, nullptr);
    const auto inView = [&](QQuickItem *shown) {
        if (!shown || !shown->isVisible())
            return false;
        const QRectF area = scroll->mapRectToScene(QRectF(0, 0, scroll->width(), scroll->height()));
        // Only the top 40 units have to be visible, because a long item may not fit at all. One
        // 300 high passes once its first 40 are inside the area; one 25 high must fit whole.
        const QRectF place = shown->mapRectToScene(QRectF(0, 0, shown->width(), std::min(shown->height(), 40.0)));
        return area.contains(place);
    };
    QQuickItem *read = drawn(all(u"memberRow"_s).value(3), u"readChatsButton"_s).value(0);
    // The button must be in view before the click, so that the click lands and the later scrolling
    // is the sheet's own doing.
    ASSERT_TRUE(inView(read));
    click(read);
    ASSERT_TRUE(waitUntil([&] {
        // The position is part of the wait because scrolling may follow the arrival of the chats.
        // Checking the second button shows that the list is in view past its first entry.
        return all(u"teamChatButton"_s).size() == 2 && !model->busy() && inView(all(u"teamChatButton"_s).value(1));
    }));
    EXPECT_TRUE(inView(item(u"teamChatTitle"_s)));
    shoot(u"team-chats-in-view-dark"_s);

    click(all(u"teamChatButton"_s).value(0));
    // The transcript may be taller than the column, so its beginning is what has to come into
    // view.
    ASSERT_TRUE(waitUntil([&] { return !model->busy() && inView(item(u"transcript"_s)); }));
    shoot(u"team-transcript-in-view-dark"_s);
}
