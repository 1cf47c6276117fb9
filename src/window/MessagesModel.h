#pragma once

#include "store/AIModel.h"
#include "store/ChatMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqml.h>

#include <optional>

class ChatViewModel;

// The open conversation's messages as rows for the message list. It follows the view model's
// messages by message id: an appended message is a row insert, a changed one a data change of the
// roles that changed, a removed one a row removal; only another conversation's messages (no id in
// common) reset the rows. Main thread.
class MessagesModel final : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the chat window")
    // The number of messages; changes only when messages come or go.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // How a row draws its message.
    enum class Layout {
        // The user's bubble at the right, with the attached photos above it.
        User,
        // A model's reply across the width: badge, generated media, Markdown.
        Reply,
        // A line the app made itself for the user (a typed command): the accent capsule.
        LocalUserLine,
        // A command's answer made without a model: Markdown in a bordered card.
        LocalReply,
    };
    Q_ENUM(Layout)

    enum Role {
        // The message's id, without braces.
        MessageIdRole = Qt::UserRole + 1,
        // Layout.
        LayoutRole,
        // The text as stored.
        ContentRole,
        // "Provider · Model" of a reply's model; empty for none.
        BadgeTextRole,
        // The raw value of a reply's model, for its logo; empty for none.
        ModelRole,
        // A generated image's file name in the media folder; empty for none.
        ImageFilenameRole,
        // A generated video's file name in the media folder; empty for none.
        VideoFilenameRole,
        // The attached photos' file names, in order.
        AttachmentsRole,
    };
    Q_ENUM(Role)

    explicit MessagesModel(ChatViewModel &viewModel, QObject *parent = nullptr);

    [[nodiscard]] static Layout layout(const ChatMessage &message);
    // The provider's name, " · " and the model's name; empty without a model.
    [[nodiscard]] static QString badgeText(const std::optional<AIModel> &model);

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return int(m_messages.size()); }
    // Brings the rows to these messages by id (what a change of the view model's messages does).
    void apply(const QList<ChatMessage> &now);

Q_SIGNALS:
    void countChanged();

private:
    // Emits dataChanged for the roles in which the row's message differs.
    void compare(int row, const ChatMessage &now);

    QPointer<ChatViewModel> m_viewModel;
    QList<ChatMessage> m_messages;
};
