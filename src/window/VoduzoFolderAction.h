#pragma once

#include "platform/FilePicker.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

class VoduzoWorkspace;

// The folder panel that picks the Voduzo folder: it starts in the current folder, and a folder
// the user confirms becomes the Voduzo folder. The composer's Voduzo chip and the plus menu share it.
// Not final: QML derives its element type from it.
class VoduzoFolderAction : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    // With the shared workspace and the shared file picker.
    explicit VoduzoFolderAction(QObject *parent = nullptr);
    VoduzoFolderAction(VoduzoWorkspace &workspace, FilePicker &picker, QObject *parent = nullptr);

    // What the panel shows when the Voduzo folder is `current` (empty for none).
    [[nodiscard]] static FilePicker::Request request(const QString &current);

    // Opens the panel; returns at once, and the folder changes only when the user confirms one.
    Q_INVOKABLE void choose();

private:
    VoduzoWorkspace &m_workspace;
    FilePicker &m_picker;
};
