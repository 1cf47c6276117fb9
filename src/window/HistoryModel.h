#pragma once

#include "code/TerminalChatStore.h"
#include "store/AppMode.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QTimeZone>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>
#include <optional>

class ChatStore;
class ChatSync;
class ChatViewModel;
class StoredConversation;

// The history column's rows: the stored conversations of the sync account, newest first, each id
// once; in Code mode merged by date with the terminal app's chats. Rebuilt when the store saves or
// hears of another process's change, when the sync account, the terminal chats or the mode
// change; a rebuild moves, inserts and removes rows by id, so the list keeps its place. A save
// of a few conversations moves, inserts or removes just their rows, without reading the store
// again. The date texts follow the clock once a minute. Main thread.
class HistoryModel final : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Code mode in a sandbox where the terminal app's folder has not been granted yet.
    Q_PROPERTY(bool offersTerminalAccess READ offersTerminalAccess NOTIFY offersTerminalAccessChanged)

public:
    enum Role {
        // The conversation's or terminal chat's id, without braces.
        ChatIdRole = Qt::UserRole + 1,
        // The title on one line.
        TitleRole,
        // Whether the row is a terminal app's chat.
        IsTerminalRole,
        // The row's date relative to now ("5 minutes ago").
        DateTextRole,
        // A terminal chat's folder name ("terminal" for none); empty for a stored conversation.
        FolderRole,
        // A terminal chat's tooltip with its folder, home shown as "~"; empty for a stored one.
        HelpRole,
    };
    Q_ENUM(Role)

    // What a row is made from: a stored conversation's listed fields.
    struct Stored {
        QUuid id;
        QString title;
        QDateTime updatedAt;
        std::optional<QString> syncAccount;
    };
    struct Row {
        QUuid id;
        QString title;
        QDateTime date;
        bool isTerminal = false;
        QString workspace;
        bool operator==(const Row &) const = default;
    };
    using Clock = std::function<QDateTime()>;

    HistoryModel(ChatViewModel &viewModel, ChatSync &sync, TerminalChatStore &terminalChats, Clock now = {},
                 QObject *parent = nullptr);

    // The rows in display order: `stored` newest first as the store lists them, without those of
    // another sync account and without later copies of an id; in Code mode with the terminal
    // entries whose ids are not stored, sorted by date, newest first, equal dates keeping stored
    // rows (in their order) ahead of terminal rows (in store order).
    [[nodiscard]] static QList<Row> rows(const QList<Stored> &stored, const std::optional<QString> &syncAccount,
                                         const QList<TerminalChatStore::Entry> &terminalEntries, AppMode mode);
    // The last folder name of a terminal chat's workspace, "terminal" when there is none.
    [[nodiscard]] static QString folderName(const QString &workspace);
    // "From the Vantry terminal app · " and the workspace, the home folder written as "~".
    [[nodiscard]] static QString terminalHelp(const QString &workspace);
    // One line: line breaks and other control characters become spaces.
    [[nodiscard]] static QString oneLine(const QString &text);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] bool offersTerminalAccess() const { return m_offersTerminalAccess; }
    [[nodiscard]] QList<Row> historyRows() const;
    // The terminal entry listed under that id; none for a stored conversation or an unknown id.
    [[nodiscard]] std::optional<TerminalChatStore::Entry> terminalEntry(const QUuid &id) const;

    // Reads the inputs again and applies the difference.
    void rebuild();
    // Dates the rows again against the clock.
    void refreshDates();

Q_SIGNALS:
    void countChanged();
    void offersTerminalAccessChanged();

private:
    // A row with its date text, made when first asked for: most rows of a long list are never shown.
    struct Shown {
        Row row;
        mutable std::optional<QString> dateText;
    };

    // The stored conversations, newest first; notes every stored id and those stored twice.
    [[nodiscard]] QList<Stored> storedConversations();
    // Follows a save of the store: the rows of the conversations it wrote or deleted, one by one;
    // a rebuild when that could differ from one (many of them, an id stored twice).
    void followSave(const QList<std::shared_ptr<StoredConversation>> &inserted,
                    const QList<std::shared_ptr<StoredConversation>> &updated,
                    const QList<std::shared_ptr<StoredConversation>> &deleted);
    // Puts the stored conversation's row where its date sorts it, or takes it out when it is not
    // shown; false when the row cannot be placed on its own.
    [[nodiscard]] bool place(const StoredConversation &conversation, bool deleted);
    void apply(const QList<Row> &rows);
    void reset(const QList<Row> &rows);
    void update(qsizetype i, const Row &updated);
    [[nodiscard]] QString dateText(const Shown &shown) const;

    ChatViewModel &m_viewModel;
    ChatStore &m_store;
    ChatSync &m_sync;
    TerminalChatStore &m_terminalChats;
    Clock m_now;
    // The system's time zone, taken once per pass over the rows.
    QTimeZone m_zone;
    QList<Shown> m_rows;
    // Every stored conversation's id as the last rebuild and saves since left them, shown or not,
    // and those stored more than once.
    QSet<QUuid> m_storedIds;
    QSet<QUuid> m_repeatedIds;
    bool m_offersTerminalAccess = false;
    QTimer m_dateTimer;
};
