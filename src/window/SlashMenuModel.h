#pragma once

#include "chat/ChatViewModel.h"
#include "commands/SlashCommand.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QtQml/qqml.h>

// The rows of the "/" menu above the composer: the view model's suggestions exactly as it gives
// them, followed row by row as the user types. Choosing a row makes it the composer's chip; an own
// command's row can delete that command. Main thread. Not final: QML derives its element type.
class SlashMenuModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // From this many rows on, the menu scrolls in a fixed height.
    Q_PROPERTY(bool scrolls READ scrolls NOTIFY countChanged)

public:
    enum Role {
        // The command's word, the row's identity.
        IdRole = Qt::UserRole + 1,
        // "/" and the word.
        NameRole,
        // A built-in command's short names, each after "/", joined by spaces; empty for none.
        AliasesRole,
        // The one-line summary; outside text for connectors and own commands.
        SummaryRole,
        // The symbol name: the built-in command's own, a connector's or an own command's.
        IconRole,
        // Whether the row is an own command, which the menu can delete.
        DeletableRole,
    };
    Q_ENUM(Role)

    static constexpr int scrollThreshold = 8;

    explicit SlashMenuModel(QObject *parent = nullptr);
    ~SlashMenuModel() override;

    [[nodiscard]] ChatViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ChatViewModel *viewModel);
    [[nodiscard]] int count() const { return int(m_rows.size()); }
    [[nodiscard]] bool scrolls() const { return count() >= scrollThreshold; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The symbol a command is drawn with.
    [[nodiscard]] static QString icon(const SlashCommand &command);

    // The row's command becomes the chip and the text keeps only what followed the command word.
    Q_INVOKABLE void choose(int row);
    // Deletes the own command of that row; other rows have nothing to delete.
    Q_INVOKABLE void deleteCommand(int row);

Q_SIGNALS:
    void viewModelChanged();
    void countChanged();

private:
    // Replaces the rows that changed: what lies between the unchanged start and end.
    void follow();

    QPointer<ChatViewModel> m_viewModel;
    QMetaObject::Connection m_connection;
    QList<SlashCommand> m_rows;
};
