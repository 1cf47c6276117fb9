#pragma once

#include "platform/FilePicker.h"

#include <memory>

class QQmlEngine;
class QWindow;

// The system's panels, from Qt Quick Dialogs: the desktop's own where a platform theme offers
// them, else Qt's, which show only inside a window. A panel shows modal to the window the user
// works in, the one that asked. When none can show, the caller gets nothing chosen and that window
// tells the user so.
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
    void chooseFolder(const Request &request, Chosen chosen) override;

    // What the window says when no panel could be shown.
    [[nodiscard]] static QString unavailableNotice();

private:
    void show(const Request &request, const QString &fileMode, Chosen chosen);
    // Answers nothing chosen and shows the notice in `window`, when it is a Qt Quick one.
    void fail(QWindow *window, const Chosen &chosen);

    QString m_module;
    std::unique_ptr<QQmlEngine> m_engine;
};
