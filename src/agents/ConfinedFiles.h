#pragma once

#include "agents/ConfinedPath.h"

#include <QByteArray>

#include <optional>

// An open file descriptor, closed when the handle goes.
class FileHandle final
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle();
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Hands the descriptor over (to a QFile, say); the handle no longer closes it.
    [[nodiscard]] int release();

private:
    int m_fd = -1;
};

// The file operations of the agent's tools. Confinement checks a path; these open exactly the
// location it checked: from its allowed folder downwards, one name at a time, following no link
// and never leaving the folder. A link swapped in after the check, or an allowed folder replaced
// since it was chosen, makes them fail with ToolError::outsideWorkspace instead of leading
// somewhere else; a private location fails with ToolError::privateFile. Other failures are
// FileErrors. They block, so tools call them off the main thread.
namespace ConfinedFiles {

using Lookup = ConfinedLookup;

// Which file a file is and how it was when looked at: its device and inode, size and last change.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;

    bool operator==(const FileStamp &) const = default;
};

// A file's content and the file it was read from, as it was once read.
struct ReadFile {
    QByteArray bytes;
    FileStamp stamp;
};

[[nodiscard]] bool kernelLookupAvailable();
// Whether two open files lie on the same mount: an entry on another one is a mount point (a bind
// mount, say), which may show any place of the system inside the folder, and is not entered.
[[nodiscard]] bool onSameMount(int folder, int entry);
// The lookup confine gives its locations: the kernel's where it is available.
[[nodiscard]] Lookup lookup();

// The file, open for reading. A folder opens too (reading it fails); pipes and devices are refused,
// so that a read never waits on one.
[[nodiscard]] FileHandle openForReading(const ConfinedPath &location);
// The file an O_PATH handle refers to, opened for reading through the handle itself, so that it is
// the very file that was looked at; a negative errno on failure, -ENOENT where there is no /proc.
[[nodiscard]] int reopenForReading(int handle);
// The whole content of the file. A file of more than `maxBytes` (when given) fails with
// ToolError::tooLargeToChange, before its content is read.
[[nodiscard]] QByteArray readAll(const ConfinedPath &location, std::optional<qint64> maxBytes = std::nullopt);
// The same, with the file it came from, for a change that must act on that file only.
[[nodiscard]] ReadFile readFile(const ConfinedPath &location, std::optional<qint64> maxBytes = std::nullopt);
// The folder at the location, open for listing its entries.
[[nodiscard]] FileHandle openFolder(const ConfinedPath &location);
// The folder that holds the location (an O_PATH descriptor for the *at calls: stat, unlink), the
// location's own name being ConfinedPath::fileName(). The allowed folder itself has no such folder.
[[nodiscard]] FileHandle openParentFolder(const ConfinedPath &location);
// Creates every missing folder above the location, inside its allowed folder.
void makeParentFolders(const ConfinedPath &location);
// Replaces the file's content in one step, or creates the file: the content goes to a new file
// beside it that then takes its name. An existing file keeps its permissions (and its owner where
// the system allows), which the new file has before any content is written. The folder holding it
// must exist.
void writeAtomically(const ConfinedPath &location, const QByteArray &contents);
// Writes as writeAtomically does, only over the file that was read and only while it holds what was
// read: the old file is taken aside in the same step as the new one takes its place, compared
// there, and given its name back when it is another file or changed. False, with the file as the
// other writer left it and nothing of the new content kept, when it was.
[[nodiscard]] bool replaceIfUnchanged(const ConfinedPath &location, const QByteArray &contents, const ReadFile &read);
// Writes as writeAtomically does, only where no file is: false, with nothing written, when one is.
[[nodiscard]] bool createIfAbsent(const ConfinedPath &location, const QByteArray &contents);
// Removes the file that was read while it holds what was read: it is taken aside under a private
// name first and compared there. False, with the file back at its name, when it is another file or
// changed; true also when no file has the name any more.
[[nodiscard]] bool removeIfUnchanged(const ConfinedPath &location, const ReadFile &read);

} // namespace ConfinedFiles
