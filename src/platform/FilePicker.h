#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The open, save and folder panels. Views ask the shared picker; tests install their own.
class FilePicker
{
public:
    struct Request {
        QString title;
        // The file name a save panel proposes.
        QString suggestedName;
        // Filters such as "HTML page (*.html *.htm)"; empty allows every file.
        QStringList nameFilters;
        // The folder the panel starts in; empty for the panel's own choice.
        QString folder;
        // The confirm button's title; empty for the panel's own.
        QString acceptLabel;
        // A line telling what the choice is for; the panels without a line of their own show it
        // as their title when no title is given.
        QString message;
    };
    // The chosen local paths; empty when the user cancelled.
    using Chosen = std::function<void(const QStringList &paths)>;

    virtual ~FilePicker() = default;

    virtual void openFiles(const Request &request, bool multiple, Chosen chosen) = 0;
    virtual void saveFile(const Request &request, Chosen chosen) = 0;
    virtual void chooseFolder(const Request &request, Chosen chosen) = 0;

    // The system's panels, unless a test installed a picker of its own.
    [[nodiscard]] static FilePicker &shared();
    // Installs `picker` (not owned) in place of the system's panels; nullptr restores them.
    static void setShared(FilePicker *picker);
};
