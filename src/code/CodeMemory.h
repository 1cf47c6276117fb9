#pragma once

#include <QList>
#include <QString>

class TerminalChatStore;

// The notes the Code-mode agent reads with every message: a global VANTRY.md (the terminal app's
// own when its home folder is known, so both programs share it) and one in the project folder.
// No state: every call reads the files anew. Main thread.
namespace CodeMemory {

struct LabelledFile {
    // What the agent and the user see: globalLabel() or "VANTRY.md".
    QString name;
    QString text;

    bool operator==(const LabelledFile &) const = default;
};

// The global memory file: in the terminal app's home folder when it is known, else in
// Application Support.
[[nodiscard]] QString globalURL(const TerminalChatStore &store);
// Whether the global file is the terminal app's.
[[nodiscard]] bool sharesTerminalNotes(const TerminalChatStore &store);
// How the global file is named to the user and the agent: the terminal app's by its path, home
// shown as "~" ("~/.vantry/VANTRY.md" unless VANTRY_HOME moves it), else "Vantry's own VANTRY.md".
[[nodiscard]] QString globalLabel(const TerminalChatStore &store);
// The project folder's memory file.
[[nodiscard]] QString projectURL(const QString &projectFolder);

// The global file, then the project file (when a folder is given), each only when it holds text.
// A project file that is a symbolic link is not read: a project from elsewhere must not pull
// another file of this computer into the agent's context.
[[nodiscard]] QList<LabelledFile> files(const QString &projectFolder, const TerminalChatStore &store);
// Where the notes for one run come from, worked out on the main thread; plain values, so that the
// files can be read on any thread.
struct NotesSources {
    QString globalPath;
    QString globalLabel;
    // Empty without a project folder.
    QString projectPath;
};
[[nodiscard]] NotesSources notesSources(const QString &projectFolder, const TerminalChatStore &store);

// The files as "<memory file="label">" blocks for the agent's system prompt, each cut to 20,000
// characters; empty when there are none. Only the first megabyte of a file is read, and a block
// that ends within it says so. Blocks on the disk; safe on any thread.
[[nodiscard]] QString contextBlock(const NotesSources &sources);
// The same for the folder's and the store's files, read here.
[[nodiscard]] QString contextBlock(const QString &projectFolder, const TerminalChatStore &store);

// Adds the note, trimmed, as one "- " line, making the file (with its heading) and its folder
// (0700) when missing. An empty note changes nothing. A file that is not UTF-8 text is left as it
// is and the call fails, so its notes are not lost. Throws FileError.
void append(const QString &note, const QString &file, const TerminalChatStore &store);
// Makes the file with its heading unless something is at its path already. Throws FileError.
void create(const QString &file, const TerminalChatStore &store);

} // namespace CodeMemory
