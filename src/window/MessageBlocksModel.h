#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class MessagesModel;
class ReplyBlocksModel;

// The open conversation as one list of rows for the message list: a user's message is a row per
// piece of its text (TextPieces::plain; the rows' `plainText`, `joinsAbove` and `joinsBelow`), a
// command's line or answer made without a model one row each, and a model's reply a head row (its
// badge and generated media) followed by its text's blocks, one row each as the reply's own
// ReplyBlocksModel makes them. It follows the messages model: inserted, removed and changed
// messages are inserted, removed and changed rows, and a reply's blocks change as its model builds
// them (streaming and the worker parse stay there), passed on at the reply's offset; only a reset
// of the messages resets the rows. Main thread.
class MessageBlocksModel final : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    // The colour links in the replies' native text are drawn in.
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged FINAL)

public:
    // What a row draws, in the `rowKind` role. A block row has its block's look
    // (ReplyBlocksModel::LookRole: a ReplyBlocksModel::Kind or ReplyBlocksModel::Look, all below 200).
    enum class RowKind {
        User = 200,
        LocalUserLine,
        ReplyHead,
        LocalReply,
    };
    Q_ENUM(RowKind)

    // The reply's block roles keep their numbers and names (ReplyBlocksModel::Role), so the same
    // delegates draw a block in either model; the roles below come after them, and a message's
    // roles (MessagesModel::Role) follow at messageRoleBase + their number, under their names, on
    // each row of a user's message and the first row of any other (a reply's block row shows its
    // block only).
    enum Role {
        RowKindRole = Qt::UserRole + 500,
        MessageRowRole,     ///< the row of its message in the messages model
        FirstOfMessageRole, ///< the first row of its message (a user row, a head, a card)
        LastOfMessageRole,  ///< the last row of its message
    };
    Q_ENUM(Role)
    static constexpr int messageRoleBase = Qt::UserRole + 1000;

    explicit MessageBlocksModel(MessagesModel &messages, QObject *parent = nullptr);
    ~MessageBlocksModel() override;

    [[nodiscard]] QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The first row of the message at `messageRow` (-1 when there is none), and the message a row
    // belongs to (-1 when none).
    Q_INVOKABLE int rowOfMessage(int messageRow) const;
    Q_INVOKABLE int messageOfRow(int row) const;

Q_SIGNALS:
    void linkColorChanged();

private:
    struct Message;
    // Rebuilds every row from the messages (their reset, and at the start).
    void rebuild();
    void insertMessages(int first, int last);
    void aboutToRemoveMessages(int first, int last);
    void removeMessages(int first, int last);
    void changeMessages(int first, int last, const QList<int> &roles);
    // Gives a message whose layout changed the rows of its new one.
    void replaceMessage(int messageRow);
    // A record for the message at `messageRow`, a reply's blocks already made from its text; its
    // reply's signals are passed on once it is in the list.
    [[nodiscard]] std::unique_ptr<Message> makeMessage(int messageRow);
    void followBlocks(Message &message);
    // The first row of each message from `from` on, after a message's row count changed.
    void renumber(int from);
    [[nodiscard]] int rowsOf(const Message &message) const;
    // A user's message takes its text and the pieces of it it shows a row each.
    static void setUserText(Message &message, QString text);
    // The messageRow role of every row from `row` on, after messages came or went above it.
    void messageRowsMoved(int row);
    // The reply's rows: all of them go, or its current ones come.
    void dropBlocks(Message &message);
    void takeBlocks(Message &message);

    QPointer<MessagesModel> m_messages;
    QColor m_linkColor;
    QHash<int, QByteArray> m_roleNames;
    std::vector<std::unique_ptr<Message>> m_list;
    // m_starts[i] is the first row of message i; m_starts.back() the row count.
    QList<int> m_starts{0};
};
