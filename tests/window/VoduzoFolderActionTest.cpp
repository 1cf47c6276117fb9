/*
 * Checks the action that asks for a folder through a file picker and makes the answer the
 * workspace's folder. The workspace is a real one over settings in a temporary home, while the
 * picker gives scripted answers and records each request. A test scripts the answer first, then
 * calls choose and looks at both the recorded request and the workspace. The last test uses a
 * picker of its own that holds on to the callback, so the answer can come after the action is
 * gone.
 */
#include "window/VoduzoFolderAction.h"

#include "agents/VoduzoWorkspace.h"
#include "platform/UserDefaults.h"

#include "support/ScriptedFilePicker.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using testsupport::ScriptedFilePicker;

namespace {

class VoduzoFolderActionTest : public ::testing::Test
{
protected:
    // Creates the folder on disk and returns its path; a folder that is already there is no error
    // for mkpath.
    QString folder(const QString &name) const
    {
        const QString path = home.file(name);
        QDir().mkpath(path);
        return path;
    }

    // The order of these members matters: each is built from those above it, and they are
    // destroyed in reverse. Moving one up would hand it an object that does not exist yet.
    testsupport::TempHome home;
    UserDefaults defaults{home.file(u"defaults.conf"_s)};
    VoduzoWorkspace workspace{defaults};
    ScriptedFilePicker picker;
    VoduzoFolderAction action{workspace, picker};
};

} // namespace

TEST_F(VoduzoFolderActionTest, AConfirmedFolderBecomesTheVoduzoFolderAndTheNextPanelStartsThere)
{
    const QString project = folder(u"project"_s);
    picker.answer({project});
    action.choose();

    ASSERT_EQ(picker.asked.size(), 1);
    const auto &first = picker.asked.at(0);
    EXPECT_EQ(first.panel, ScriptedFilePicker::Panel::Folder);
    EXPECT_EQ(first.request.acceptLabel, u"Use Folder"_s);
    EXPECT_EQ(first.request.message, u"Voduzo can read and edit files in this folder, and nowhere else."_s);
    // No folder yet: the panel starts where it likes.
    EXPECT_TRUE(first.request.folder.isEmpty());
    EXPECT_EQ(workspace.folder(), project);

    // Kept for the next launch.
    VoduzoWorkspace restored{defaults};
    EXPECT_EQ(restored.folder(), project);

    const QString other = folder(u"other"_s);
    picker.answer({other});
    action.choose();
    ASSERT_EQ(picker.asked.size(), 2);
    EXPECT_EQ(picker.asked.at(1).request.folder, project);
    EXPECT_EQ(workspace.folder(), other);
}

TEST_F(VoduzoFolderActionTest, ACancelledPanelChangesNothing)
{
    const QString project = folder(u"project"_s);
    workspace.choose(project);
    // Watched only from here, after the first choice, so that any signal counted comes from a
    // cancelled panel.
    QSignalSpy changed(&workspace, &VoduzoWorkspace::folderChanged);

    // A cancel may arrive as an empty list or as a list holding one empty path. Neither may
    // replace the folder.
    for (const QStringList &answer : {QStringList{}, QStringList{QString()}}) {
        picker.answer(answer);
        action.choose();
    }
    EXPECT_EQ(picker.asked.size(), 2);
    EXPECT_EQ(workspace.folder(), project);
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(VoduzoFolderActionTest, AnAnswerAfterTheActionIsGoneIsDropped)
{
    // A panel that answers later, as the system's do.
    class LatePicker final : public FilePicker
    {
    public:
        void openFiles(const Request &, bool, Chosen) override {}
        void saveFile(const Request &, Chosen) override {}
        void chooseFolder(const Request &, Chosen chosen) override { pending = std::move(chosen); }
        Chosen pending;
    } late;
    const QString before = workspace.folder();
    {
        VoduzoFolderAction shortLived{workspace, late};
        shortLived.choose();
    }
    ASSERT_TRUE(late.pending);
    // The workspace is still alive here, so an answer that was wrongly applied would show as a
    // changed folder.
    late.pending({folder(u"project"_s)});
    EXPECT_EQ(workspace.folder(), before);
}
