#pragma once

#include "platform/FilePicker.h"

#include <memory>

class QQmlEngine;
class QWindow;

// The system's panels, from Qt Quick Dialogs: the desktop's own where a platform theme offers
// them (the desktop portal's or the toolkit's), else Qt's, which show only inside a window. The
// folder panel without the desktop's is this application's own, drawn in the window: Qt's picks
// a sub-folder by itself and cannot choose the folder it shows. A panel shows modal to the window
// the user works in, the one that asked. When none can show, the caller gets nothing chosen and
// that window tells the user so.
class QuickFilePicker final : public FilePicker
{
public:
    // `dialogsModule` is the QML module the panels come from.
    explicit QuickFilePicker(QString dialogsModule = QStringLiteral("QtQuick.Dialogs"));
    ~QuickFilePicker() override;
    QuickFilePicker(const QuickFilePicker &) = delete;
    QuickFilePicker &operator=(const QuickFilePicker &) = delete;

    void openFiles(const Request &request, bool multiple, Chosen chosen) override;
    // The confirm button reads "Save" unless the request names its own.
    void saveFile(const Request &request, Chosen chosen) override;
    // Opens in the request's folder, or home when it names none that exists.
    void chooseFolder(const Request &request, Chosen chosen) override;

    // What the window says when no panel could be shown.
    [[nodiscard]] static QString unavailableNotice();

private:
    enum class DesktopPanel { Unknown, Present, Absent };

    // The open and save panels; `fileMode` names the file dialog's mode.
    void show(const Request &request, const QString &fileMode, Chosen chosen);
    // Shows the desktop's folder panel; false, with nothing shown, when there is none.
    [[nodiscard]] bool showDesktopFolderPanel(const Request &request, const Chosen &chosen);
    void showFolderPanel(const Request &request, Chosen chosen);
    // Answers nothing chosen and shows the notice in `window`, when it is a Qt Quick one.
    void fail(QWindow *window, const Chosen &chosen);

    QString m_module;
    std::unique_ptr<QQmlEngine> m_engine;
    // Whether the desktop has a folder panel, once a first one was asked for.
    DesktopPanel m_desktopFolderPanel = DesktopPanel::Unknown;
};
