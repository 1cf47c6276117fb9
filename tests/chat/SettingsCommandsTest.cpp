// The settings commands through the real view model, over temporary user defaults and folders.
#include "ChatFixture.h"

#include "commands/SettingsReplies.h"
#include "platform/AppPaths.h"
#include "platform/FilePicker.h"
#include "platform/HomeFolder.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// The folder panel, answered at once with the queued paths (none: cancelled).
class FolderPanel final : public FilePicker
{
public:
    void openFiles(const Request &, bool, Chosen chosen) override { chosen({}); }
    void saveFile(const Request &, Chosen chosen) override { chosen({}); }
    // The request is recorded first and the answer is given before the call returns, so a test can
    // check both straight after sending the command.
    void chooseFolder(const Request &request, Chosen chosen) override
    {
        asked.append(request);
        // Each opening uses up one queued answer, in order. An empty list in the queue cancels
        // just as an empty queue does, which lets a test put a cancel between two choices.
        chosen(answers.isEmpty() ? QStringList{} : answers.takeFirst());
    }

    QList<Request> asked;
    QList<QStringList> answers;
};

class SettingsCommandsTest : public ChatFixture
{
protected:
    // Lays out the folders, the file and the links that the refusal table names, then builds a
    // model whose folder panel is the scripted one.
    SettingsCommandsTest()
    {
        for (const char *folder : {"work/app", "work/shared", "work/other"})
            QDir().mkpath(home.file(QString::fromLatin1(folder)));
        QFile file(home.file(u"work/app/notes.txt"_s));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // This link leads to the account's real home, which stays the same when $HOME is changed,
        // so both homes can be tested for refusal.
        EXPECT_TRUE(QFile::link(HomeFolder::real(), home.file(u"work/app/home-link"_s)));
        // $HOME (the temporary home) is another folder than the account's.
        EXPECT_TRUE(QFile::link(home.path(), home.file(u"work/app/env-home"_s)));
        // Both folders sit below the temporary home, so a typed path can reach them through the
        // env-home link as well.
        for (const char *place : {".ssh", ".local/share/keyrings"})
            QDir().mkpath(home.file(QString::fromLatin1(place)));
        QDir().mkpath(AppPaths::applicationSupport());
        EXPECT_TRUE(QFile::link(home.file(u".ssh"_s), home.file(u"work/app/ssh-link"_s)));
        ChatViewModel::Services withPanel = services();
        // The panel goes into the services before the model is built from them, so that the
        // model's folder requests reach it.
        withPanel.filePicker = &panel;
        model = std::make_unique<ChatViewModel>(withPanel);
        model->setMode(AppMode::Code);
    }

    // Runs a line the way the input field does: set the text, let the model recognise the command,
    // send. The result is the content of the last message, so a command that adds no message gives
    // back the reply of an earlier one.
    QString typed(const QString &text)
    {
        model->setInputText(text);
        model->syncTypedCommand();
        model->sendMessage();
        return model->messages().isEmpty() ? QString() : model->messages().last().content;
    }

    QString app() const { return home.file(u"work/app"_s); }

    FolderPanel panel;
};

TEST_F(SettingsCommandsTest, SettingsChangeAtOnceAndSurviveARestart)
{
    // The starting value is read, not assumed, so the two toggles below hold whichever way the
    // default is set.
    const bool shown = codeSettings.showsStatusLine();
    typed(u"/statusline"_s);
    EXPECT_EQ(codeSettings.showsStatusLine(), !shown);
    // A new CodeSettings over the same defaults sees just what was saved, which stands in for a
    // restart.
    EXPECT_EQ(CodeSettings(defaults).showsStatusLine(), !shown);
    typed(u"/statusline"_s);
    EXPECT_EQ(CodeSettings(defaults).showsStatusLine(), shown);
    typed(u"/statusline ON"_s);
    EXPECT_TRUE(CodeSettings(defaults).showsStatusLine());
    // The argument is matched without regard to case, as ON above shows, but an unknown word gets
    // the usage line and leaves the setting on.
    EXPECT_EQ(typed(u"/statusline yes"_s), u"/statusline on or /statusline off."_s);
    EXPECT_TRUE(CodeSettings(defaults).showsStatusLine());

    EXPECT_EQ(typed(u"/theme light"_s), u"Theme is now light."_s);
    // An unknown theme name changes nothing, so the light theme set just before is still the saved
    // one.
    typed(u"/theme mono"_s);
    EXPECT_EQ(CodeSettings(defaults).appearance(), AppAppearance::Light);
    typed(u"/theme system"_s);
    EXPECT_EQ(CodeSettings(defaults).appearance(), AppAppearance::System);

    typed(u"/color cyan"_s);
    EXPECT_EQ(CodeSettings(defaults).accent(), CodeAccent::Cyan);
    // The word default is accepted as a name for purple, and the reply gives the real colour.
    EXPECT_EQ(typed(u"/color default"_s), u"Accent is now purple."_s);
    EXPECT_EQ(CodeSettings(defaults).accent(), CodeAccent::Purple);
    // Orange is not among the accents, so purple stays.
    typed(u"/color orange"_s);
    EXPECT_EQ(CodeSettings(defaults).accent(), CodeAccent::Purple);

    typed(u"/sandbox readonly"_s);
    EXPECT_EQ(CodeSettings(defaults).sandbox(), SandboxMode::ReadOnly);
    EXPECT_EQ(codeSettings.sandbox(), SandboxMode::ReadOnly);
    // Without an argument the command lists the modes and marks the current one with a filled dot.
    EXPECT_TRUE(typed(u"/sandbox"_s).contains(u"- ● **read-only** — "_s));

    // Each line is the command and its reply, saved and never sent.
    for (const ChatMessage &message : model->messages())
        EXPECT_TRUE(message.isLocal);
}

TEST_F(SettingsCommandsTest, ExtraFoldersAreJudgedByWhereTheyReallyLead)
{
    // With no folder chosen yet, the reply still has to read as a sentence, so it says "no folder"
    // where the path would be.
    EXPECT_EQ(typed(u"/add-dir clear"_s), u"Extra folders removed. The agent uses no folder only."_s);
    EXPECT_EQ(typed(u"/add-dir ../shared"_s), u"Choose a Voduzo folder first, from the + menu (Voduzo folder…)."_s);
    workspace.choose(app());
    ASSERT_EQ(workspace.folder(), app());

    const QString refusedHome = u"That would give the agent your whole home folder. Add a project folder instead."_s;
    // Paths are resolved from the chosen folder work/app, with links followed before they are
    // judged. So /../.. counts as the disk, home-link as the account's home and env-home as $HOME,
    // and the two homes get the same refusal.
    const struct {
        const char *typed;
        QString reply;
    } refusals[] = {
        {"/add-dir ~", refusedHome},
        {"/add-dir ~/", refusedHome},
        {"/add-dir home-link", refusedHome},
        {"/add-dir /", u"That would give the agent your whole disk. Add a project folder instead."_s},
        {"/add-dir /../..", u"That would give the agent your whole disk. Add a project folder instead."_s},
        {"/add-dir notes.txt", u"notes.txt is not a folder."_s},
        {"/add-dir missing", u"missing is not a folder."_s},
        // The rules of a Voduzo folder named from outside.
        {"/add-dir env-home/.ssh", SettingsReplies::refusedPrivateFolder()},
        {"/add-dir ssh-link", SettingsReplies::refusedPrivateFolder()},
        {"/add-dir env-home/.local/share/keyrings", SettingsReplies::refusedPrivateFolder()},
        {"/add-dir /etc", SettingsReplies::refusedSystemFolder()},
        {"/add-dir /usr/share", SettingsReplies::refusedSystemFolder()},
        {"/add-dir /var/lib", SettingsReplies::refusedSystemFolder()},
        {"/add-dir env-home", refusedHome},
    };
    for (const auto &row : refusals) {
        SCOPED_TRACE(row.typed);
        EXPECT_EQ(typed(QString::fromUtf8(row.typed)), row.reply);
    }
    // The application's own data.
    EXPECT_EQ(typed(u"/add-dir "_s + AppPaths::applicationSupport()), SettingsReplies::refusedPrivateFolder());
    // The account's home by its full path: the check that follows is that neither this nor any row
    // above has added a folder.
    typed(u"/add-dir "_s + HomeFolder::real());
    EXPECT_TRUE(workspace.extraFolders().isEmpty());

    // The marker %1 stands twice in the text and one argument fills both places: the added folder
    // is named in the sentence and again in the list, after the main folder.
    const QString added = u"The agent can now read and change files in %1.\n\nFolders it can use:\n- %2\n- %1\n\n"
                          "/add-dir clear removes the extra ones."_s.arg(home.file(u"work/shared"_s), app());
    EXPECT_EQ(typed(u"/add-dir ../shared"_s), added);
    // A second time, or by its full path, the list still holds it once.
    EXPECT_EQ(typed(u"/add-dir  "_s + home.file(u"work/shared"_s) + u"\t"_s), added);
    EXPECT_EQ(workspace.extraFolders(), QStringList{home.file(u"work/shared"_s)});
    EXPECT_EQ(VoduzoWorkspace(defaults).extraFolders(), QStringList{home.file(u"work/shared"_s)});

    // The read-only sandbox changes the promise in the reply from "read and change" to "read".
    codeSettings.setSandbox(SandboxMode::ReadOnly);
    EXPECT_TRUE(typed(u"/add-dir ."_s).startsWith(u"The agent can now read files in "_s + app() + u".\n\n"_s));
    // The path "." is the chosen folder itself, which the agent can use already, so the list of
    // extras does not grow.
    EXPECT_EQ(workspace.extraFolders().size(), 1);

    EXPECT_EQ(typed(u"/add-dir CLEAR"_s), u"Extra folders removed. The agent uses "_s + app() + u" only."_s);
    EXPECT_TRUE(VoduzoWorkspace(defaults).extraFolders().isEmpty());
    // Outside confinement a typed path is judged directly, so the panel was not opened once in
    // this test.
    EXPECT_TRUE(panel.asked.isEmpty());
}

TEST_F(SettingsCommandsTest, WithoutAPathTheFolderPanelChooses)
{
    workspace.choose(app());
    // The first opening picks work/other and the second is cancelled.
    panel.answers = {{home.file(u"work/other"_s)}, {}};
    EXPECT_TRUE(typed(u"/add-dir"_s).startsWith(u"The agent can now read and change files in "_s
                                                 + home.file(u"work/other"_s)));
    ASSERT_EQ(panel.asked.size(), 1);
    EXPECT_EQ(panel.asked.at(0).acceptLabel, u"Add Folder"_s);
    EXPECT_EQ(panel.asked.at(0).message, u"Choose another folder the agent may read and change."_s);
    EXPECT_TRUE(panel.asked.at(0).folder.isEmpty());

    // The cancelled run is sent by hand and the messages are counted, because typed() would return
    // the earlier reply and hide that nothing was added.
    const qsizetype lines = model->messages().size();
    model->setInputText(u"/add-dir "_s);
    model->syncTypedCommand();
    model->sendMessage();
    EXPECT_EQ(model->messages().size(), lines);
    EXPECT_TRUE(model->inputText().isEmpty());
    // Cancelling still uses up the command: the input is empty and no command stays active, while
    // the folder added before is kept.
    EXPECT_FALSE(model->activeCommand());
    EXPECT_EQ(workspace.extraFolders(), QStringList{home.file(u"work/other"_s)});

    // Confined, a typed path only chooses where the panel opens; the panel's choice is judged.
    ScopedEnv confined("FLATPAK_ID", QByteArray("app.vantry.Vantry"));
    panel.answers = {{HomeFolder::real()}};
    EXPECT_EQ(typed(u"/add-dir ../shared"_s),
              u"That would give the agent your whole home folder. Add a project folder instead."_s);
    // Two openings came before the confined one, so its request is the third, at index 2.
    ASSERT_EQ(panel.asked.size(), 3);
    // The relative path is resolved from work/app before it is given to the panel, while the
    // message repeats it as typed.
    EXPECT_EQ(panel.asked.at(2).folder, home.file(u"work/shared"_s));
    EXPECT_EQ(panel.asked.at(2).message, u"Choose ../shared to let the agent use it."_s);
    EXPECT_EQ(panel.asked.at(2).acceptLabel, u"Add Folder"_s);
}

} // namespace
