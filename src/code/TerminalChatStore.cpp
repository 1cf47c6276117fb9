/*
 * Keeps a list of terminal conversations, newest first, in step with the folder that holds them.
 * Once the folder is known, at construction or through a granted pick, a refresh watches it and
 * lists it off the main thread, and a change on disk leads to another refresh after a short pause.
 * Edits go to disk first and then into the list, without waiting for a listing. The list holds
 * summaries only; full conversations are read from their files. An empty conversations folder
 * stands for no access: lookups then find no file, and edits throw.
 */
#include "code/TerminalChatStore.h"

#include "code/TerminalChatError.h"
#include "code/TerminalChatFiles.h"
#include "code/TranscriptMarkdown.h"
#include "code/VantryHome.h"
#include "core/Async.h"
#include "core/Log.h"
#include "platform/FolderGrant.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const auto bookmarkKey = u"terminal_chats_bookmark"_s;
const auto conversationsName = u"conversations"_s;
const auto homeName = u".vantry"_s;
constexpr QStringView logTag = u"TerminalChatStore";
// Long enough to gather one program's burst of writes, short enough to feel immediate.
constexpr auto settleTime = std::chrono::milliseconds(150);

QString subfolder(const QString &folder, const QString &name)
{
    return QDir(folder).filePath(name);
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}
} // namespace

// The turns are reduced to a count, so the list does not hold on to the texts of the
// conversations.
TerminalChatStore::Entry TerminalChatStore::Entry::of(const TerminalChat &chat)
{
    return {chat.id, chat.title, chat.updated, chat.workspace, chat.exchanges()};
}

TerminalChatStore::TerminalChatStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_sandboxed(VantryHome::isSandboxed())
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &TerminalChatStore::refresh);
    // Each change restarts the single-shot timer: three changes 50 ms apart lead to one refresh,
    // 150 ms after the last.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));

    // In a sandbox only a stored grant can name the folder, so both paths may stay empty. Either
    // way they must be settled before refresh(), which reads them.
    if (m_sandboxed) {
        restoreBookmark();
    } else {
        const QString home = QDir::cleanPath(VantryHome::cliHome());
        setFolders(home, subfolder(home, conversationsName));
    }
    refresh();
}

TerminalChatStore::~TerminalChatStore() = default;

TerminalChatStore &TerminalChatStore::shared()
{
    // Created on first use and never deleted, so it does not take part in static destruction, when
    // objects it relies on may already be gone.
    static auto *instance = new TerminalChatStore(UserDefaults::shared());
    return *instance;
}

void TerminalChatStore::setFolders(const QString &homeFolder, const QString &conversationsFolder)
{
    // The two paths change one after the other: a slot connected directly to homeFolderChanged
    // still sees the previous conversations folder.
    if (m_homeFolder != homeFolder) {
        m_homeFolder = homeFolder;
        Q_EMIT homeFolderChanged();
    }
    if (m_conversationsFolder != conversationsFolder) {
        m_conversationsFolder = conversationsFolder;
        Q_EMIT conversationsFolderChanged();
    }
}

void TerminalChatStore::setEntries(QList<Entry> entries)
{
    // Many refreshes find nothing new; comparing first spares listeners a needless signal.
    if (m_entries == entries)
        return;
    m_entries = std::move(entries);
    Q_EMIT entriesChanged();
}

void TerminalChatStore::refresh()
{
    if (m_conversationsFolder.isEmpty()) {
        setEntries({});
        return;
    }
    // Watching first: a change made while the listing runs starts another listing.
    watch(m_conversationsFolder);
    // Listings may overlap. If number 4 is still running when 5 starts, it finds the counter at 5
    // and drops its result, whichever of them finishes first.
    spawn(listEntries(++m_refreshGeneration, m_conversationsFolder), logTag.toString());
}

QCoro::Task<> TerminalChatStore::listEntries(quint64 generation, QString folder)
{
    // The store may be destroyed while the coroutine is suspended, so this pointer is tested
    // before any member is touched afterwards. The listing itself captures only a copy of the
    // folder, as it runs on another thread.
    QPointer<TerminalChatStore> self(this);
    auto listing = [folder] { return TerminalChatFiles::list(folder); };
    const QList<TerminalChat> chats = co_await runOffMainThread(std::move(listing));
    // A newer refresh started meanwhile: only its listing counts.
    if (!self || generation != m_refreshGeneration)
        co_return;
    QList<Entry> entries;
    entries.reserve(chats.size());
    for (const TerminalChat &chat : chats)
        entries.append(Entry::of(chat));
    setEntries(std::move(entries));
    // Sent even when the entries stayed the same, so a listener can tell that a listing has ended.
    Q_EMIT refreshed();
}

void TerminalChatStore::watch(const QString &folder)
{
    // Comparing the path is not enough: QFileSystemWatcher stops watching a folder that is
    // deleted, so one that was removed and made again has to be added anew.
    if (m_watchedPath == folder && m_watcher.directories().contains(folder))
        return;
    // The path is set again only when the folder itself is watched. While a folder above stands in
    // for it, the path stays empty and the next refresh tries again.
    m_watchedPath.clear();
    const QStringList watched = m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    if (isFolder(folder)) {
        if (m_watcher.addPath(folder))
            m_watchedPath = folder;
        return;
    }
    // The folder is not there (yet, or any more): watch the nearest folder above it, whose change
    // when the folder appears starts the listing that watches the folder itself.
    QString above = folder;
    // With .vantry missing, the home folder is watched. When .vantry appears, the refresh moves
    // the watch to it, and later to the conversations folder inside. The root is its own parent,
    // which ends the loop.
    while (true) {
        const QString parent = QFileInfo(above).absolutePath();
        if (parent == above)
            return;
        above = parent;
        if (isFolder(above)) {
            m_watcher.addPath(above);
            return;
        }
    }
}

TerminalChatStore::AccessPanel TerminalChatStore::accessPanel()
{
    return {VantryHome::cliHome(), u"Show Chats"_s,
            u"Choose the .vantry folder in your home folder. The Vantry terminal app keeps its chats there."_s};
}

// Accepts the conversations folder itself, the folder that holds it, or the one above .vantry,
// tested in that order. A refused pick leaves the current folders unchanged.
bool TerminalChatStore::adopt(const QString &picked)
{
    // Cleaning removes a trailing slash, with which fileName() would be empty and neither name
    // below could match.
    const QString folder = QDir::cleanPath(picked);
    const QString name = QFileInfo(folder).fileName();
    if (name == conversationsName) {
        setFolders(QString(), folder);
        return true;
    }
    // The name .vantry is enough even when it holds no conversations folder yet, since watch()
    // copes with a missing one. A folder of another name must already contain it.
    if (name == homeName || isFolder(subfolder(folder, conversationsName))) {
        setFolders(folder, subfolder(folder, conversationsName));
        return true;
    }
    const QString home = subfolder(folder, homeName);
    if (isFolder(home)) {
        setFolders(home, subfolder(home, conversationsName));
        return true;
    }
    return false;
}

// A returned text is the message for a refused pick. None means either success or that nothing was
// picked, and in the latter case nothing changes.
std::optional<QString> TerminalChatStore::requestAccess(const std::optional<QString> &pickedFolder)
{
    if (!pickedFolder || pickedFolder->isEmpty())
        return std::nullopt;
    if (!adopt(*pickedFolder)) {
        return QFileInfo(QDir::cleanPath(*pickedFolder)).fileName()
            + u" has no terminal chats in it. Choose the .vantry folder in your home folder."_s;
    }
    // A grant that cannot be made holds for this run only.
    if (const auto grant = FolderGrant::make(*pickedFolder))
        m_defaults.set(bookmarkKey, *grant);
    refresh();
    return std::nullopt;
}

void TerminalChatStore::restoreBookmark()
{
    const auto grant = m_defaults.data(bookmarkKey);
    if (!grant)
        return;
    const auto resolved = FolderGrant::resolve(*grant);
    // The grant was made for the folder as picked, so its path goes through adopt() again to work
    // out both folders. On failure they stay empty and the store starts without access.
    if (!resolved || !adopt(resolved->path)) {
        logLine(logTag, u"The granted folder of the terminal chats is gone; asking again."_s);
        m_defaults.remove(bookmarkKey);
        return;
    }
    // A stale grant has still resolved, so only its stored form is renewed; when that fails, the
    // old one stays.
    if (resolved->stale) {
        if (const auto fresh = FolderGrant::make(resolved->path))
            m_defaults.set(bookmarkKey, *fresh);
    }
}

QString TerminalChatStore::requireFolder() const
{
    if (m_conversationsFolder.isEmpty())
        throw TerminalChatError::noAccess();
    return m_conversationsFolder;
}

std::optional<TerminalChat> TerminalChatStore::chat(const QUuid &id) const
{
    if (m_conversationsFolder.isEmpty())
        return std::nullopt;
    return TerminalChatFiles::read(id, m_conversationsFolder);
}

bool TerminalChatStore::contains(const QUuid &id) const
{
    // The list can lag behind the disk, for instance until the first listing ends, so a miss is
    // checked against the folder. That check asks only whether the file exists, so one that cannot
    // be decoded counts as well.
    if (std::any_of(m_entries.cbegin(), m_entries.cend(), [&id](const Entry &entry) { return entry.id == id; }))
        return true;
    if (m_conversationsFolder.isEmpty())
        return false;
    return QFileInfo::exists(QDir(m_conversationsFolder).filePath(TerminalChatFiles::fileName(id)));
}

QString TerminalChatStore::shownFolder() const
{
    return TranscriptMarkdown::abbreviatingHome(
        m_conversationsFolder.isEmpty() ? VantryHome::cliHome() + QStringLiteral("/conversations") : m_conversationsFolder);
}

TerminalChat TerminalChatStore::append(const QList<TerminalChat::Turn> &turns, const QUuid &id)
{
    const QString folder = requireFolder();
    // Starting from the file and not from a copy in memory keeps turns the terminal app has added
    // in the meantime.
    auto chat = TerminalChatFiles::read(id, folder);
    if (!chat)
        throw TerminalChatError::missing(shownFolder());
    for (const TerminalChat::Turn &turn : turns) {
        chat->turns.append(turn);
        chat->updated = TerminalChat::currentDate();
        // The first user turn that gives a real title ends this, as the title is then no longer
        // the default. A turn of spaces alone gives the default again and leaves the naming to the
        // next one.
        if (!chat->namedByUser && chat->title == TerminalChat::defaultTitle() && turn.role == u"user"_s)
            chat->title = TerminalChat::makeTitle(turn.content);
    }
    TerminalChatFiles::write(*chat, folder, false);
    remember(*chat);
    return *chat;
}

void TerminalChatStore::save(const TerminalChat &chat, bool evenIfEmpty)
{
    // Writing comes first, so when it throws, the list is left as it was.
    TerminalChatFiles::write(chat, requireFolder(), evenIfEmpty);
    remember(chat);
}

void TerminalChatStore::remove(const QUuid &id)
{
    // A throw here, also for a file already gone, leaves the entry in place until a later listing
    // drops it.
    TerminalChatFiles::remove(id, requireFolder());
    QList<Entry> kept = m_entries;
    kept.removeIf([&id](const Entry &entry) { return entry.id == id; });
    setEntries(std::move(kept));
}

void TerminalChatStore::remember(const TerminalChat &chat)
{
    QList<Entry> entries = m_entries;
    // Taking out the earlier entry first keeps each id in the list once. The sort below uses the
    // same order as TerminalChatFiles::list, so the refresh set off by our own write usually finds
    // an equal list and stays silent.
    entries.removeIf([&chat](const Entry &entry) { return entry.id == chat.id; });
    entries.append(Entry::of(chat));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.updated > b.updated; });
    setEntries(std::move(entries));
}
