/*
 * Turns the user's slash commands into JSON records and back, and keeps their list in the user
 * defaults. The store decodes the saved array once, in its constructor; from then on m_commands is
 * the working copy. A change builds a new list, hands it to setCommands, which signals if anything
 * differs, and then calls persist, which writes the whole list. Directly connected listeners of
 * commandsChanged therefore run before the new list is stored.
 */
#include "commands/CustomCommand.h"

#include "core/Json.h"
#include "core/Numbers.h"
#include "core/Uuid.h"
#include "platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtNumeric>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QString storeKey = u"custom_slash_commands"_s;
// The stored list as it was before a write left out records that could not be read.
const QString unreadStoreKey = u"custom_slash_commands.unread"_s;

// The zero point of "created", 978307200 seconds after the Unix epoch. Both directions must use
// the same one, or stored dates would shift.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

} // namespace

QJsonObject CustomCommand::toJson() const
{
    // Milliseconds become fractional seconds: a command made one and a half seconds after the
    // reference date is stored as 1.5, and an earlier one gets a negative number.
    return QJsonObject{
        {u"id"_s, uuidText(id)},
        {u"name"_s, name},
        {u"summary"_s, summary},
        {u"instructions"_s, instructions},
        {u"needsArgument"_s, needsArgument},
        {u"placeholder"_s, placeholder},
        {u"created"_s, double(referenceDate().msecsTo(created)) / 1000.0},
    };
}

std::optional<CustomCommand> CustomCommand::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    // The fields are read one after another without a check between them; ok() is asked once,
    // after the last.
    json::Reader reader(value.toObject(), json::Mode::Strict);
    CustomCommand command;
    command.id = reader.uuid(u"id");
    command.name = reader.string(u"name");
    command.summary = reader.string(u"summary");
    command.instructions = reader.string(u"instructions");
    command.needsArgument = reader.boolean(u"needsArgument");
    command.placeholder = reader.string(u"placeholder");
    const double seconds = reader.number(u"created");
    // A date no clock can hold is as unreadable as one of the wrong type.
    const std::optional<qint64> milliseconds = numbers::integerFrom<qint64>(seconds * 1000.0);
    // Filled by the addition in the condition below, which also refuses a sum too large for 64
    // bits. A stored 1.5 gives 1500 and so 978307201500 here.
    qint64 sinceEpoch = 0;
    if (!reader.ok() || !milliseconds
        || qAddOverflow(referenceDate().toMSecsSinceEpoch(), *milliseconds, &sinceEpoch))
        return std::nullopt;
    command.created = QDateTime::fromMSecsSinceEpoch(sinceEpoch, Qt::UTC);
    return command;
}

CustomCommandStore::CustomCommandStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const auto data = m_defaults.data(storeKey);
    if (!data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    // Text that does not parse, or parses to something other than an array, counts as skipped too;
    // array() is then empty and the loop has nothing to do.
    bool skipped = !document.isArray();
    const QJsonArray array = document.array();
    for (const auto &element : array) {
        if (auto command = CustomCommand::fromJson(element))
            m_commands.append(std::move(*command));
        else
            skipped = true;
    }
    // Keeps the entry's bytes whole, readable records included. Nothing is written yet; that waits
    // for the first persist.
    if (skipped)
        m_unread = *data;
}

CustomCommandStore::~CustomCommandStore() = default;

CustomCommandStore &CustomCommandStore::shared()
{
    static CustomCommandStore store(UserDefaults::shared());
    return store;
}

bool CustomCommandStore::save(const CustomCommand &command)
{
    // Changes a copy, because setCommands compares the new list with m_commands to decide whether
    // to signal.
    QList<CustomCommand> commands = m_commands;
    for (auto &existing : commands) {
        if (existing.name == command.name) {
            existing = command;
            setCommands(std::move(commands));
            persist();
            return true;
        }
    }
    // With 40 commands stored, a new name makes 41 and the one at the front goes.
    commands.append(command);
    if (commands.size() > limit)
        commands.removeFirst();
    setCommands(std::move(commands));
    persist();
    return false;
}

void CustomCommandStore::deleteNamed(const QString &name)
{
    // An unknown name leaves the list equal, so no signal is sent, though the list is still
    // written.
    QList<CustomCommand> commands = m_commands;
    commands.removeIf([&name](const CustomCommand &command) { return command.name == name; });
    setCommands(std::move(commands));
    persist();
}

void CustomCommandStore::setCommands(QList<CustomCommand> commands)
{
    if (commands == m_commands)
        return;
    m_commands = std::move(commands);
    Q_EMIT commandsChanged();
}

void CustomCommandStore::persist()
{
    // What could not be read is not lost with the first write of the list without it.
    if (m_unread)
        m_defaults.set(unreadStoreKey, *std::exchange(m_unread, std::nullopt));
    QJsonArray array;
    for (const auto &command : std::as_const(m_commands))
        array.append(command.toJson());
    // Must come after the unread entry is set aside, since this replaces the only other stored
    // copy of it.
    m_defaults.set(storeKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}
