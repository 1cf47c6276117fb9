/*
 * Opens the picker's folder panel on the workspace's current folder and hands the confirmed path
 * back to that workspace, the answer arriving through a callback.
 */
#include "window/VoduzoFolderAction.h"

#include "agents/VoduzoWorkspace.h"

#include <QPointer>

using namespace Qt::StringLiterals;

VoduzoFolderAction::VoduzoFolderAction(QObject *parent)
    : VoduzoFolderAction(VoduzoWorkspace::shared(), FilePicker::shared(), parent)
{
}

VoduzoFolderAction::VoduzoFolderAction(VoduzoWorkspace &workspace, FilePicker &picker, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_picker(picker)
{
}

FilePicker::Request VoduzoFolderAction::request(const QString &current)
{
    FilePicker::Request request;
    request.folder = current;
    request.acceptLabel = u"Use Folder"_s;
    request.message = u"Voduzo can read and edit files in this folder, and nowhere else."_s;
    return request;
}

void VoduzoFolderAction::choose()
{
    // The panel may answer after this action is gone with the view that made it.
    const QPointer<VoduzoFolderAction> self(this);
    m_picker.chooseFolder(request(m_workspace.folder()), [self](const QStringList &paths) {
        // An empty list or an empty first path leaves the folder as it was. The test of self comes
        // first because the workspace is reached through it.
        if (!self || paths.isEmpty() || paths.constFirst().isEmpty())
            return;
        self->m_workspace.choose(paths.constFirst());
    });
}
