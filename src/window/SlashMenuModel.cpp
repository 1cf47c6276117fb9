/*
 * Keeps a flat list model in step with a view model's slash suggestions and turns the menu's
 * choices into calls back on that view model. Each derivedStateChanged leads to follow(), which
 * compares the new suggestions with m_rows and announces just the differing middle to the views;
 * data() then answers from m_rows alone. choose() and deleteCommand() leave m_rows to follow().
 */
#include "window/SlashMenuModel.h"

#include "commands/CustomCommand.h"

using namespace Qt::StringLiterals;

SlashMenuModel::SlashMenuModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

SlashMenuModel::~SlashMenuModel() = default;

void SlashMenuModel::setViewModel(ChatViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    // Without this the former view model would go on triggering follow(). On the first call the
    // handle is empty and disconnecting it does nothing.
    disconnect(m_connection);
    m_viewModel = viewModel;
    // The suggestions follow the mode, chip, text, run, connectors and own commands.
    if (viewModel)
        m_connection = connect(viewModel, &ChatViewModel::derivedStateChanged, this, &SlashMenuModel::follow);
    Q_EMIT viewModelChanged();
    // Fills the rows at once instead of waiting for the next signal; with a null view model it
    // empties them.
    follow();
}

int SlashMenuModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SlashMenuModel::data(const QModelIndex &index, int role) const
{
    // Rejects indexes of other models and rows out of range, so the at() below stays within
    // m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SlashCommand &command = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return command.id();
    case NameRole:
        return QString(u'/' + command.id());
    case AliasesRole: {
        const auto builtIn = command.builtIn();
        if (!builtIn)
            return QString();
        // Works on a copy, so the added slashes do not end up in the command's shared info.
        // Aliases "a" and "b" come out as "/a /b".
        QStringList aliases = codeCommands::info(*builtIn).aliases;
        for (QString &alias : aliases)
            alias.prepend(u'/');
        return aliases.join(u' ');
    }
    case SummaryRole:
        return command.summary();
    case IconRole:
        return icon(command);
    case DeletableRole:
        return command.custom() != nullptr;
    }
    return {};
}

QHash<int, QByteArray> SlashMenuModel::roleNames() const
{
    static const QHash<int, QByteArray> names{
        {IdRole, "id"},          {NameRole, "name"}, {AliasesRole, "aliases"},
        {SummaryRole, "summary"}, {IconRole, "icon"}, {DeletableRole, "deletable"},
    };
    return names;
}

QString SlashMenuModel::icon(const SlashCommand &command)
{
    if (const auto builtIn = command.builtIn())
        return codeCommands::info(*builtIn).icon;
    if (command.connector())
        return u"app.connected.to.app.below.fill"_s;
    return u"sparkle"_s;
}

void SlashMenuModel::choose(int row)
{
    if (!m_viewModel || row < 0 || row >= m_rows.size())
        return;
    // A copy: the chip empties the suggestions, and with them these rows.
    const SlashCommand command = m_rows.at(row);
    ChatViewModel &viewModel = *m_viewModel;
    // Read before the chip is set, so the argument is cut from the text as it was typed.
    const QString argument = SlashCommand::argument(viewModel.inputText());
    viewModel.setActiveCommand(command);
    viewModel.setInputText(argument);
}

void SlashMenuModel::deleteCommand(int row)
{
    if (!m_viewModel || row < 0 || row >= m_rows.size())
        return;
    // The name is passed as a copy, so it stays valid should the deletion change m_rows during the
    // call.
    if (const CustomCommand *custom = m_rows.at(row).custom())
        m_viewModel->services().customCommands.deleteNamed(QString(custom->name));
}

void SlashMenuModel::follow()
{
    const QList<SlashCommand> next = m_viewModel ? m_viewModel->slashSuggestions() : QList<SlashCommand>();
    if (next == m_rows)
        return;
    const qsizetype oldCount = m_rows.size();
    qsizetype start = 0;
    while (start < oldCount && start < next.size() && m_rows.at(start) == next.at(start))
        ++start;
    // The kept tail is counted only over what the kept head left, so no row counts twice. From [a,
    // b, c, d] to [a, x, d], start is 1 and end is 1: two rows go and one comes. From [a, a] to
    // [a], start is 1 and end stays 0.
    qsizetype end = 0;
    while (end < oldCount - start && end < next.size() - start
           && m_rows.at(oldCount - 1 - end) == next.at(next.size() - 1 - end))
        ++end;
    const qsizetype removed = oldCount - start - end;
    const qsizetype inserted = next.size() - start - end;
    // Removal comes first, so the insertion can use the same start. The model's row ranges include
    // their last row, hence the - 1.
    if (removed > 0) {
        beginRemoveRows({}, int(start), int(start + removed - 1));
        m_rows.remove(start, removed);
        endRemoveRows();
    }
    if (inserted > 0) {
        beginInsertRows({}, int(start), int(start + inserted - 1));
        for (qsizetype i = 0; i < inserted; ++i)
            m_rows.insert(start + i, next.at(start + i));
        endInsertRows();
    }
    // Sent once the rows are complete. A replacement by equally many rows stays silent, as neither
    // the count nor the scrolling changes.
    if (next.size() != oldCount)
        Q_EMIT countChanged();
}
