/*
 * Keeps a copy of the view model's messages and turns each new list into the smallest run of row
 * changes it can find by id. A change signal leads to apply(), which matches the two lists from
 * both ends, hands matched rows to compare() and replaces what lies between. Views then read the
 * copy through data(), so it has to be up to date whenever a row signal goes out.
 */
#include "MessagesModel.h"

#include "chat/ChatViewModel.h"
#include "core/RawEnum.h"

#include <algorithm>

using namespace Qt::StringLiterals;

MessagesModel::MessagesModel(ChatViewModel &viewModel, QObject *parent)
    : QAbstractListModel(parent)
    , m_viewModel(&viewModel)
    , m_messages(viewModel.messages())
{
    // With the model as the connection's context, the slot goes away with it; the pointer check
    // covers a view model destroyed first.
    connect(&viewModel, &ChatViewModel::messagesChanged, this, [this] {
        if (m_viewModel)
            apply(m_viewModel->messages());
    });
}

MessagesModel::Layout MessagesModel::layout(const ChatMessage &message)
{
    // The local flag is tested before the role, so a local user line never becomes a bubble. Among
    // the others, whatever is not an assistant's message is drawn as the user's.
    if (message.isLocal)
        return message.role == MessageRole::User ? Layout::LocalUserLine : Layout::LocalReply;
    return message.role == MessageRole::Assistant ? Layout::Reply : Layout::User;
}

QString MessagesModel::badgeText(const std::optional<AIModel> &model)
{
    if (!model)
        return {};
    return rawValue(model->provider()) + u" \u00B7 "_s + model->displayName();
}

int MessagesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant MessagesModel::data(const QModelIndex &index, int role) const
{
    // Rejects a row out of range or an index of another model before at(), which does no checking
    // in release builds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessage &message = m_messages.at(index.row());
    switch (role) {
    case MessageIdRole:
        return message.id.toString(QUuid::WithoutBraces);
    case LayoutRole:
        // A number, as the delegate chooser compares it with the enum's values.
        return int(layout(message));
    case ContentRole:
        return message.content;
    case BadgeTextRole:
        return badgeText(message.respondingModel);
    case ModelRole:
        // Without a model this is an empty string, not an invalid variant, so a string property
        // bound to the role still gets a string.
        return message.respondingModel ? rawValue(*message.respondingModel) : QString();
    case ImageFilenameRole:
        return message.imageFilename.value_or(QString());
    case VideoFilenameRole:
        return message.videoFilename.value_or(QString());
    case AttachmentsRole:
        return message.attachments;
    default:
        return {};
    }
}

QHash<int, QByteArray> MessagesModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {MessageIdRole, "messageId"},
        {LayoutRole, "layout"},
        {ContentRole, "content"},
        {BadgeTextRole, "badgeText"},
        {ModelRole, "model"},
        {ImageFilenameRole, "imageFilename"},
        {VideoFilenameRole, "videoFilename"},
        {AttachmentsRole, "attachments"},
    };
    return names;
}

void MessagesModel::apply(const QList<ChatMessage> &now)
{
    const int before = count();
    const qsizetype oldSize = m_messages.size();
    const qsizetype newSize = now.size();

    // The rows both lists start with, and then end with, by id.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && m_messages.at(head).id == now.at(head).id)
        ++head;
    // The tail stops where the head ended, so no row is matched twice. Old A B C D and new A X D
    // give head 1 and tail 1: rows 1 to 2 are removed, then row 1 is inserted.
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head
           && m_messages.at(oldSize - 1 - tail).id == now.at(newSize - 1 - tail).id)
        ++tail;

    // Both lists must hold messages for a reset. Filling an empty list runs as an insert of its
    // rows, and clearing one as a removal.
    if (head == 0 && tail == 0 && oldSize > 0 && newSize > 0) {
        // Another conversation.
        beginResetModel();
        m_messages = now;
        endResetModel();
    } else {
        for (qsizetype row = 0; row < head; ++row)
            compare(int(row), now.at(row));
        // The tail is compared at its old row numbers, which hold only until the removal and
        // insertion below shift it.
        for (qsizetype i = 0; i < tail; ++i)
            compare(int(oldSize - 1 - i), now.at(newSize - 1 - i));
        // What lies between: the old rows go, the new ones come.
        if (oldSize - tail > head) {
            beginRemoveRows({}, int(head), int(oldSize - tail - 1));
            m_messages.remove(head, oldSize - tail - head);
            endRemoveRows();
        }
        if (newSize - tail > head) {
            beginInsertRows({}, int(head), int(newSize - tail - 1));
            // Opens the gap with blank messages and overwrites them before endInsertRows(), so no
            // view reads a blank one.
            m_messages.insert(head, newSize - tail - head, ChatMessage());
            std::copy(now.begin() + head, now.begin() + (newSize - tail), m_messages.begin() + head);
            endInsertRows();
        }
    }
    // Sent once the rows are settled; swapping one message for another leaves the count alone and
    // sends nothing.
    if (count() != before)
        Q_EMIT countChanged();
}

void MessagesModel::compare(int row, const ChatMessage &now)
{
    ChatMessage &was = m_messages[row];
    if (was == now)
        return;
    // The roles are gathered while the old message is still there to compare with. It is stored
    // before the signal because views call data() in answer to it. A difference in a field without
    // a role is stored but not announced.
    QList<int> roles;
    if (layout(was) != layout(now))
        roles.append(LayoutRole);
    if (was.content != now.content)
        roles.append(ContentRole);
    if (was.respondingModel != now.respondingModel)
        roles.append({BadgeTextRole, ModelRole});
    if (was.imageFilename != now.imageFilename)
        roles.append(ImageFilenameRole);
    if (was.videoFilename != now.videoFilename)
        roles.append(VideoFilenameRole);
    if (was.attachments != now.attachments)
        roles.append(AttachmentsRole);
    was = now;
    if (!roles.isEmpty())
        Q_EMIT dataChanged(index(row), index(row), roles);
}
