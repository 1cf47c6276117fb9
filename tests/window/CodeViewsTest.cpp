/*
 * Tests the Code-mode model sheet, resume sheet, terminal chat bar and status line. A sheet is
 * opened by raising a pending flag in the view model; the test waits until the sheet reports
 * itself open, acts on it with real clicks or keys, and checks that the flag has fallen again.
 * Rows are found by object name and compared with what the view model and the model tables return.
 * Chats are stored before a sheet is opened, and terminal chats must also have been listed. The
 * last test reads the bar's presenter directly, without a window.
 */
#include "WindowView.h"

#include "agents/VoduzoWorkspace.h"
#include "code/ModelAliases.h"
#include "core/RawEnum.h"
#include "platform/HomeFolder.h"
#include "window/code/CodeBarsPresenter.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace {
// The Code-mode sheets and bars on the real chat window over the real view model.
class CodeViewsTest : public WindowViewFixture
{
protected:
    // Hides the fixture's show. A state that already exists is kept, so a test may call makeState
    // and prepare its chats first, and may call show once for each appearance; in both cases the
    // routing is not loaded here.
    void show(AppAppearance appearance = AppAppearance::Dark)
    {
        if (!state) {
            makeState();
            ASSERT_TRUE(testsupport::awaitTask(routing.load()).ok());
        }
        WindowViewFixture::show(appearance);
    }

    // The sheet must already exist under this name, because the result of find is used directly.
    // Opening and closing take time, so the tests poll this instead of reading it once.
    [[nodiscard]] bool isOpen(const QString &sheet) const { return find(sheet)->property("opened").toBool(); }

    void clickItem(QQuickItem *target) const
    {
        // Rows made just now are placed by their layout when the next frame is drawn.
        view->grabWindow();
        // The click lands on the middle of the item in window coordinates: a row 200 wide and 40
        // high is hit 100 across and 20 down from its own corner.
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // Stored conversations of one message each.
    QUuid storedChat(const QString &title)
    {
        // The title is also the text of the single message, which is why the resume sheet later
        // expects "1 message" for these chats.
        Conversation conversation;
        conversation.title = title;
        conversation.messages.append(said(title));
        vm().store().save(conversation, std::nullopt);
        return conversation.id;
    }

    // The time decides how recent the chat counts as, so a test that depends on the order passes
    // its own; otherwise the chat is as new as the call.
    TerminalChat terminalIn(const QString &title, const QString &workspace,
                            const QDateTime &updated = TerminalChat::currentDate())
    {
        TerminalChat chat = terminalChat(title);
        chat.title = title;
        chat.workspace = workspace;
        chat.updated = updated;
        terminalChats.save(chat, true);
        return chat;
    }


    // The terminal chats as the files hold them now: a listing started before they were written
    // is dropped by the new one, and every later listing reads them all.
    void listTerminalChats(qsizetype count)
    {
        terminalChats.refresh();
        // The count is the total number of terminal chats saved so far, not the number added since
        // the last call. A failed wait returns from this helper, not from the test that called it.
        ASSERT_TRUE(testsupport::waitUntil([&] { return terminalChats.entries().size() == count; }));
    }

};

} // namespace

TEST_F(CodeViewsTest, ModelSheetListsEveryModelByClassWithItsShortNames)
{
    makeState();
    // A model other than the automatic one, so the checkmark has to appear outside the first
    // section.
    vm().setSelectedModel(AIModel::ClaudeSonnet55);
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        show(appearance);
        vm().setModelPickerPending(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"codeModelSheet"_s); }));

        const QList<QQuickItem *> sections = all(u"modelSection"_s);
        ASSERT_EQ(sections.size(), 4);
        const QString headers[] = {u"Automatic"_s, u"Free"_s, u"Standard & Chat"_s, u"Flagship"_s};
        // One entry shorter than the headers, because the Automatic section has no class. Section
        // i therefore uses entry i - 1: section 1 is Free and section 3 is Flagship.
        const ModelClass classes[] = {ModelClass::Free, ModelClass::Standard, ModelClass::Flagship};
        int rows = 0;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(headers[i].toStdString());
            // On an empty list value(0) gives a null pointer, so a missing header fails the check
            // below instead of reading past the end.
            QQuickItem *header = under(sections.at(i), u"sectionHeader"_s).value(0);
            ASSERT_NE(header, nullptr);
            // The text keeps its case; the font draws it in capitals.
            EXPECT_EQ(header->property("text").toString(), headers[i]);
            EXPECT_EQ(header->property("font").value<QFont>().capitalization(), QFont::AllUppercase);
            QStringList slugs;
            for (QQuickItem *row : under(sections.at(i), u"modelRow"_s))
                slugs.append(row->property("slug").toString());
            QStringList expected;
            if (i == 0) {
                // Vor alone, and nowhere else.
                expected = {rawValue(AIModel(AIModel::Mix))};
            } else {
                for (const AIModel model : AIModel::models(classes[i - 1]))
                    expected.append(rawValue(model));
            }
            // Whole lists are compared, so the order of the rows within a section counts as well
            // as which models are there.
            EXPECT_EQ(slugs, expected);
            rows += int(slugs.size());
        }
        // The expected lists come from the classes, so a model belonging to none of them would go
        // unnoticed above; it shows here as a sum that is too small.
        EXPECT_EQ(rows, int(allCases<AIModel>().size()));

        // Names and short names; a model without short names leaves its column empty; only the
        // selected model is marked.
        for (QQuickItem *row : all(u"modelRow"_s)) {
            const auto model = fromRaw<AIModel>(row->property("slug").toString());
            ASSERT_TRUE(model);
            SCOPED_TRACE(row->property("slug").toString().toStdString());
            EXPECT_EQ(row->property("text").toString(), model->displayName());
            // A model without aliases joins to an empty string, so the same comparison covers the
            // empty column.
            EXPECT_EQ(under(row, u"shortNames"_s).value(0)->property("text").toString(),
                      ModelAliases::aliases(*model).join(u' '));
            const bool selected = *model == AIModel::ClaudeSonnet55;
            EXPECT_EQ(row->property("current").toBool(), selected);
            EXPECT_EQ(under(row, u"checkmark"_s).value(0)->isVisible(), selected);
        }
        const QList<QQuickItem *> vor = under(sections.first(), u"modelRow"_s);
        // Written out as a literal because the loop above takes its expected text from the same
        // alias table the sheet relies on. Two aliases, mix and auto, are joined by one blank.
        EXPECT_EQ(under(vor.first(), u"shortNames"_s).value(0)->property("text").toString(), u"mix auto"_s);
        shoot(dark ? u"code-model-sheet-dark"_s : u"code-model-sheet-light"_s);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"codeModelSheet"_s); }));
        // The flag must be down before the second appearance, or raising it again would be no
        // change and could not open the sheet.
        EXPECT_FALSE(vm().modelPickerPending());
    }
}

TEST_F(CodeViewsTest, ModelSheetChoosingARowClosesItAndPostsOnlyForAnotherModel)
{
    show();
    // Mix has the only row of the first section, so the first row in the sheet is the model in
    // use.
    vm().setSelectedModel(AIModel::Mix);
    vm().setModelPickerPending(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"codeModelSheet"_s); }));

    // The model in use: the sheet closes and nothing is posted.
    clickItem(all(u"modelRow"_s).first());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"codeModelSheet"_s); }));
    EXPECT_FALSE(vm().modelPickerPending());
    EXPECT_TRUE(vm().messages().isEmpty());

    // Another model: selected, with the model command's reply.
    vm().setModelPickerPending(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"codeModelSheet"_s); }));
    // Section 0 is Automatic, so section 1 is the Free class and its first row is sure to differ
    // from Mix.
    QQuickItem *free = under(all(u"modelSection"_s).at(1), u"modelRow"_s).first();
    const auto chosen = fromRaw<AIModel>(free->property("slug").toString());
    ASSERT_TRUE(chosen);
    clickItem(free);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"codeModelSheet"_s); }));
    // The selection is read after the sheet has closed, so the choice must already have taken
    // effect by then.
    EXPECT_EQ(vm().selectedModel(), *chosen);
    ASSERT_FALSE(vm().messages().isEmpty());
    EXPECT_EQ(vm().messages().last().content,
              u"Model is now **"_s + chosen->displayName() + u"** (`"_s + rawValue(*chosen) + u"`)."_s);

    // Done closes it too.
    vm().setModelPickerPending(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"codeModelSheet"_s); }));
    clickItem(all(u"doneButton"_s).last());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"codeModelSheet"_s); }));
    EXPECT_FALSE(vm().modelPickerPending());
}

TEST_F(CodeViewsTest, ResumeSheetWithNothingToListShowsItsFrameOnly)
{
    show();
    vm().setResumePickerPending(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"resumeSheet"_s); }));
    // Nothing was stored in this test, so the sheet has to open on an empty list and still offer a
    // way out.
    EXPECT_TRUE(all(u"resumeRow"_s).isEmpty());
    ASSERT_EQ(all(u"cancelButton"_s).size(), 1);
    clickItem(all(u"cancelButton"_s).first());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"resumeSheet"_s); }));
    EXPECT_FALSE(vm().resumePickerPending());
}

TEST_F(CodeViewsTest, ResumeSheetNumbersFifteenRecentChatsAndMarksTheOpenOne)
{
    makeState();
    vm().setMode(AppMode::Code);
    // The ids are kept in the order of saving, so that the last one can be opened and later
    // recognised as the marked row.
    QList<QUuid> stored;
    for (int i = 0; i < 12; ++i)
        stored.append(storedChat(u"Stored chat %1"_s.arg(i)));
    // Older than every stored chat: three of them make the fifteen.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The times run from one hour ago for i = 0 to six hours ago for i = 5. Twelve stored chats
    // leave three places, so chats 0 to 2 are listed and chats 3 to 5 fall off the end.
    for (int i = 0; i < 6; ++i)
        terminalIn(u"Terminal chat %1"_s.arg(i), HomeFolder::real() + u"/work/app"_s, now.addSecs(-3600 * (i + 1)));
    listTerminalChats(6);
    vm().select(stored.last());
    ASSERT_EQ(vm().currentConversationID(), stored.last());

    show();
    vm().setResumePickerPending(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"resumeSheet"_s); }));
    const QList<QQuickItem *> rows = all(u"resumeRow"_s);
    ASSERT_EQ(rows.size(), 15);
    // Asked for with the same limit as the sheet shows, so the rows can be compared one by one and
    // in order. The mix of kinds is checked separately by the count of three terminal chats.
    const QList<ChatViewModel::RecentChat> recent = vm().recentChats(15);
    int marked = 0;
    int terminals = 0;
    for (int i = 0; i < rows.size(); ++i) {
        QQuickItem *row = rows.at(i);
        SCOPED_TRACE(row->property("text").toString().toStdString());
        EXPECT_EQ(under(row, u"rowNumber"_s).value(0)->property("text").toString(), QString::number(i + 1));
        EXPECT_EQ(row->property("chatId").toString(), recent.at(i).id.toString(QUuid::WithoutBraces));
        const bool terminal = recent.at(i).isTerminal;
        terminals += terminal ? 1 : 0;
        EXPECT_EQ(under(row, u"terminalSymbol"_s).value(0)->isVisible(), terminal);
        QQuickItem *detail = under(row, u"rowDetail"_s).value(0);
        // A terminal chat counts exchanges and adds its folder with the home part shortened to ~,
        // while a stored chat counts messages.
        EXPECT_EQ(detail->property("text").toString(),
                  terminal ? u"1 exchange \u00B7 ~/work/app"_s : u"1 message"_s);
        // A short detail is shown whole in a sheet this wide.
        EXPECT_FALSE(detail->property("truncated").toBool());
        if (row->property("current").toBool()) {
            ++marked;
            EXPECT_EQ(row->property("chatId").toString(), stored.last().toString(QUuid::WithoutBraces));
        }
    }
    EXPECT_EQ(terminals, 3);
    // The check inside the loop would pass if no row were marked, so the count is needed to prove
    // that exactly one is.
    EXPECT_EQ(marked, 1);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"resumeSheet"_s); }));
    EXPECT_FALSE(vm().resumePickerPending());
}

TEST_F(CodeViewsTest, ResumeSheetChoosingARowClosesItBeforeOpeningTheChat)
{
    makeState();
    vm().setMode(AppMode::Code);
    const QUuid older = storedChat(u"Sketch the settings window"_s);
    const QUuid open = storedChat(u"Why is the build slow?"_s);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // This chat lies under the home folder and the next one outside it, so the pictures show both
    // a shortened path and a full one. With the two stored chats they make the four rows expected
    // below.
    const TerminalChat terminal
        = terminalIn(u"Fix the flaky upload test"_s, HomeFolder::real() + u"/work/app"_s, now.addSecs(-3 * 3600));
    terminalIn(u"Release notes for 2.4"_s, u"/srv/elsewhere"_s, now.addSecs(-25 * 3600));
    listTerminalChats(2);
    vm().select(open);
    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        show(appearance);
        vm().setResumePickerPending(true);
        ASSERT_TRUE(testsupport::waitUntil([&] { return isOpen(u"resumeSheet"_s); }));
        ASSERT_EQ(all(u"resumeRow"_s).size(), 4);
        shoot(dark ? u"resume-sheet-dark"_s : u"resume-sheet-light"_s);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"resumeSheet"_s); }));
    }

    // The rows are searched anew on each call, so no pointer is kept from one opening of the sheet
    // to the next. An id that is not listed gives null.
    const auto rowFor = [this](const QUuid &id) -> QQuickItem * {
        for (QQuickItem *row : all(u"resumeRow"_s)) {
            if (row->property("chatId").toString() == id.toString(QUuid::WithoutBraces))
                return row;
        }
        return nullptr;
    };
    const auto openSheet = [this] {
        vm().setResumePickerPending(true);
        return testsupport::waitUntil([&] { return isOpen(u"resumeSheet"_s); });
    };

    // The open chat: only closes.
    ASSERT_TRUE(openSheet());
    // The spy starts after the chat was selected and the sheet opened, so any signal it catches
    // comes from the click.
    QSignalSpy opened(&vm(), &ChatViewModel::currentConversationIDChanged);
    ASSERT_NE(rowFor(open), nullptr);
    clickItem(rowFor(open));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"resumeSheet"_s); }));
    EXPECT_TRUE(opened.isEmpty());

    // Another one: the flag is down by the time the chat opens.
    for (const QUuid &id : {older, terminal.id}) {
        ASSERT_TRUE(openSheet());
        bool closedFirst = false;
        // The flag is read inside the signal itself. Once the sheet is seen closed the flag is
        // down either way, and the order of the two could no longer be told.
        const QMetaObject::Connection watch = QObject::connect(&vm(), &ChatViewModel::currentConversationIDChanged, &vm(),
                                                      [&] { closedFirst = !vm().resumePickerPending(); });
        ASSERT_NE(rowFor(id), nullptr);
        clickItem(rowFor(id));
        ASSERT_TRUE(testsupport::waitUntil([&] { return !isOpen(u"resumeSheet"_s); }));
        QObject::disconnect(watch);
        EXPECT_EQ(vm().currentConversationID(), id);
        EXPECT_TRUE(closedFirst);
    }
    // The terminal chat is the last one opened in the loop. The empty fallback keeps the read
    // valid if no terminal chat is open.
    EXPECT_EQ(vm().terminalChat().value_or(TerminalChat{}).id, terminal.id);
}

TEST_F(CodeViewsTest, TerminalChatBarAndStatusLine)
{
    makeState();
    codeSettings.setShowsStatusLine(true);
    codeSettings.setSandbox(SandboxMode::Ask);
    vm().setSelectedModel(AIModel::GptAstra6);
    const QString project = home.file(u"project"_s);
    QDir().mkpath(project);
    workspace.choose(project);
    // If the test's folder lies outside the real home folder, nothing is replaced and the full
    // path is expected in the bar and the line.
    const QString shownProject = QString(project).replace(HomeFolder::real(), u"~"_s);
    vm().setMode(AppMode::Code);
    const TerminalChat elsewhere = terminalIn(u"Started elsewhere"_s, u"/"_s);
    vm().select(elsewhere.id);

    for (const auto appearance : {AppAppearance::Dark, AppAppearance::Light}) {
        const bool dark = appearance == AppAppearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        show(appearance);
        QQuickItem *bar = item(u"terminalChatBar"_s);
        ASSERT_TRUE(testsupport::waitUntil([&] { return bar->isVisible(); }));
        EXPECT_EQ(item(u"terminalChatLocation"_s)->property("text").toString(), u"\u00B7 started in /"_s);
        QQuickItem *button = item(u"workThereButton"_s);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        EXPECT_EQ(button->property("text").toString(), u"Work there"_s);
        QQuickItem *line = item(u"codeStatusLine"_s);
        ASSERT_TRUE(line->isVisible());
        // Three segments are expected: the model's name, the chosen folder and the sandbox mode.
        // No key has been saved yet, so there is no fourth.
        EXPECT_EQ(state->codeBars()->statusLine(),
                  u"ChatGPT 6 Astra \u00B7 "_s + shownProject + u" \u00B7 ask"_s);
        // The bar has risen into place before the picture is taken.
        QQuickItem *content = bar->property("item").value<QQuickItem *>();
        // The bar counts as visible while the item inside it is still fading in, so the wait is on
        // that item's opacity.
        ASSERT_TRUE(testsupport::waitUntil([&] { return content->opacity() == 1.0; }));
        shoot(dark ? u"terminal-chat-bar-dark"_s : u"terminal-chat-bar-light"_s);
    }

    // "/" is never taken for the Voduzo folder: the chat says it carries on where it is, and the
    // folder stays.
    const QString note = u"/, where this chat was started, is too broad or private to be the Voduzo folder, so it "
                         "carries on in "_s
        + shownProject + u'.';
    clickItem(item(u"workThereButton"_s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().messages().isEmpty() && vm().messages().last().content == note; }));
    EXPECT_FALSE(vm().errorMessage());
    // The refusal is a chat message and not an error, and the chosen folder is read only after
    // that message has arrived, when a wrong move would already show.
    EXPECT_TRUE(workspace.isFolder(project));
    EXPECT_TRUE(item(u"workThereButton"_s)->isVisible());

    // While a request runs the button cannot be pressed.
    vm().runTask(u"a long job"_s, true, [](CancellationToken token) -> QCoro::Task<> {
        // An hour is far longer than the waits in this test, so the run stays busy until stopRun
        // cancels it through the token.
        co_await sleepFor(std::chrono::hours(1), token);
    });
    ASSERT_TRUE(testsupport::waitUntil([&] { return vm().isLoading(); }));
    EXPECT_FALSE(item(u"workThereButton"_s)->isEnabled());
    vm().stopRun();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !vm().isLoading(); }));
    EXPECT_TRUE(item(u"workThereButton"_s)->isEnabled());

    // A chat of a folder of its own, opened there, after which the user chose another Voduzo
    // folder: Work there moves the Voduzo folder back, and the button goes.
    const QString other = home.file(u"other"_s);
    QDir().mkpath(other);
    const TerminalChat there = terminalIn(u"Elsewhere"_s, other);
    vm().select(there.id);
    // Selecting the chat has moved the chosen folder to the chat's own. Without this step the
    // choice of project below would change nothing, and the button would have no folder to move
    // back to.
    ASSERT_TRUE(workspace.isFolder(other));
    workspace.choose(project);
    // The label has to turn back to "started in" first; a click made before that would meet the
    // bar of a chat that is already in place.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return item(u"terminalChatLocation"_s)->property("text").toString().contains(u"started in"_s); }));
    clickItem(item(u"workThereButton"_s));
    ASSERT_TRUE(testsupport::waitUntil([&] { return workspace.isFolder(other); }));
    const QString shownOther = QString(other).replace(HomeFolder::real(), u"~"_s);
    EXPECT_EQ(item(u"terminalChatLocation"_s)->property("text").toString(), u"\u00B7 working in "_s + shownOther);
    EXPECT_FALSE(item(u"workThereButton"_s)->isVisible());
    EXPECT_EQ(state->codeBars()->statusLine(), u"ChatGPT 6 Astra \u00B7 "_s + shownOther + u" \u00B7 ask"_s);

    // An own key for the model shows in the line; the auto mode drops its segment; the setting
    // hides the line.
    OwnKeys keys;
    keys.setKey(KeyProvider::OpenAI, u"sk-test"_s);
    ASSERT_TRUE(testsupport::awaitTask(routing.setSaved(keys)).ok());
    codeSettings.setSandbox(SandboxMode::Auto);
    // Ask mode is gone and the saved key adds its own segment, so the line still has three parts:
    // model, folder and key.
    EXPECT_EQ(state->codeBars()->statusLine(),
              u"ChatGPT 6 Astra \u00B7 "_s + shownOther + u" \u00B7 your OpenAI key"_s);
    codeSettings.setShowsStatusLine(false);
    EXPECT_FALSE(item(u"codeStatusLine"_s)->isVisible());
}

using CodeBarsFollowing = WindowFixture;

// Needs no window, since the presenter's values and its signal are read straight from the state.
TEST_F(CodeBarsFollowing, TerminalChatReachedThroughALinkWorksInTheVoduzoFolder)
{
    makeState();
    vm().setMode(AppMode::Code);
    const QString project = home.file(u"project"_s);
    const QString link = home.file(u"link"_s);
    QDir().mkpath(project);
    ASSERT_TRUE(QFile::link(project, link));
    workspace.choose(project);
    const QString shownProject = QString(project).replace(HomeFolder::real(), u"~"_s);
    CodeBarsPresenter &bars = *state->codeBars();
    EXPECT_TRUE(bars.barLocation().isEmpty());

    QSignalSpy changed(&bars, &CodeBarsPresenter::terminalBarChanged);
    TerminalChat chat = terminalChat();
    // The chat stores the path of the link while the chosen folder is the real one. Compared as
    // plain text the two differ, so the chat counts as in place only if the link is followed.
    chat.workspace = link;
    terminalChats.save(chat, true);
    vm().select(chat.id);
    EXPECT_EQ(bars.barLocation(), u"\u00B7 working in "_s + shownProject);
    EXPECT_TRUE(bars.barInPlace());
    // The tool tip names the real folder behind the link.
    EXPECT_EQ(bars.barFolderPath(), QFileInfo(project).canonicalFilePath());
    // The bar on screen learns of a new location through this signal, so the right values alone
    // would not be enough.
    EXPECT_FALSE(changed.isEmpty());

    // Another Voduzo folder: the chat is elsewhere now.
    const QString other = home.file(u"other"_s);
    QDir().mkpath(other);
    workspace.choose(other);
    // Once the chat is elsewhere the label names the folder as the chat recorded it, which is the
    // link and not the folder behind it.
    EXPECT_EQ(bars.barLocation(), u"\u00B7 started in "_s + QString(link).replace(HomeFolder::real(), u"~"_s));
    EXPECT_FALSE(bars.barInPlace());

    // Leaving the terminal chat empties the bar.
    vm().newChat();
    EXPECT_TRUE(bars.barLocation().isEmpty());
}
