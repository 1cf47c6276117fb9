/*
 * Turns lists of task checkpoints into JSON bytes and back, and loads or saves those bytes at a
 * given path. Encoding nests file changes inside checkpoints inside one array; decoding walks the
 * same levels, with a json::Reader gathering the failures of each object. Decoding is all or
 * nothing: one bad entry at any depth discards the whole list. Both directions must agree on key
 * names and on the form of dates, so a change on one side needs its match on the other. Nothing is
 * kept between calls.
 */
#include "code/TaskCheckpoint.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Uuid.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

using namespace Qt::StringLiterals;

namespace UndoHistoryFile {
namespace {
// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 referenceEpochMs = 978'307'200'000;

double dateNumber(const QDateTime &date)
{
    // Dividing by a double keeps the milliseconds as a fraction: 1500 ms after the reference date
    // gives 1.5, and an earlier date gives a negative number.
    return double(date.toMSecsSinceEpoch() - referenceEpochMs) / 1000.0;
}

std::optional<QDateTime> dateFromNumber(double seconds)
{
    // The bound keeps the product below at 1e15 or less, which fits a qint64 and which a double
    // still holds exactly to the millisecond. Without it a huge number in the file could overflow
    // the conversion.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12)
        return std::nullopt;
    // Rounding, not truncating, recovers the millisecond that was encoded: a product that lands
    // just under 1500 still becomes 1500.
    return QDateTime::fromMSecsSinceEpoch(referenceEpochMs + qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

QJsonObject encodeFile(const TaskCheckpoint::FileChange &file)
{
    QJsonObject object{{u"path"_s, file.path}, {u"before"_s, file.before}, {u"after"_s, file.after}};
    // decodeFile reads a missing key as false, so leaving it out loses nothing.
    if (file.created)
        object.insert(u"created"_s, true);
    return object;
}

QJsonObject encodeCheckpoint(const TaskCheckpoint &checkpoint)
{
    QJsonArray files;
    for (const auto &file : checkpoint.files)
        files.append(encodeFile(file));
    QJsonObject object{
        {u"id"_s, uuidText(checkpoint.id)},
        {u"title"_s, checkpoint.title},
        {u"date"_s, dateNumber(checkpoint.date)},
        {u"files"_s, files},
        {u"irreversible"_s, QJsonArray::fromStringList(checkpoint.irreversible)},
        {u"isFinished"_s, checkpoint.isFinished},
    };
    if (checkpoint.conversationID)
        object.insert(u"conversationID"_s, uuidText(*checkpoint.conversationID));
    if (checkpoint.undoneAt)
        object.insert(u"undoneAt"_s, dateNumber(*checkpoint.undoneAt));
    return object;
}

// An empty result has two meanings: an optional key that is absent leaves the reader ok, while
// text that is no UUID marks it failed. Callers therefore check reader.ok() as well as the result.
std::optional<QUuid> uuidFrom(json::Reader &reader, QStringView key, bool required)
{
    const std::optional<QString> text = required ? std::optional(reader.string(key)) : reader.optString(key);
    if (!text || !reader.ok())
        return std::nullopt;
    const std::optional<QUuid> uuid = parseUuid(*text);
    // Recording the failure is what makes a malformed optional id reject the checkpoint instead of
    // passing for an absent one.
    if (!uuid)
        reader.fail(key.toString() + u": not a UUID"_s);
    return uuid;
}

// Follows the same contract as uuidFrom: none with an ok reader means absent, none with a failed
// reader means malformed.
std::optional<QDateTime> dateFrom(json::Reader &reader, QStringView key, bool required)
{
    const std::optional<double> number = required ? std::optional(reader.number(key)) : reader.optNumber(key);
    if (!number || !reader.ok())
        return std::nullopt;
    const std::optional<QDateTime> date = dateFromNumber(*number);
    if (!date)
        reader.fail(key.toString() + u": not a date"_s);
    return date;
}

std::optional<TaskCheckpoint::FileChange> decodeFile(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    TaskCheckpoint::FileChange file;
    file.path = reader.string(u"path");
    file.before = reader.string(u"before");
    file.after = reader.string(u"after");
    file.created = reader.optBoolean(u"created").value_or(false);
    return reader.ok() ? std::optional(file) : std::nullopt;
}

std::optional<TaskCheckpoint> decodeCheckpoint(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    json::Reader reader(value.toObject(), json::Mode::Strict);
    TaskCheckpoint checkpoint;
    const auto id = uuidFrom(reader, u"id", true);
    checkpoint.conversationID = uuidFrom(reader, u"conversationID", false);
    checkpoint.title = reader.string(u"title");
    const auto date = dateFrom(reader, u"date", true);
    const QJsonArray files = reader.array(u"files");
    const QJsonArray notes = reader.array(u"irreversible");
    checkpoint.isFinished = reader.boolean(u"isFinished");
    checkpoint.undoneAt = dateFrom(reader, u"undoneAt", false);
    // One check covers all the keys read above. The id and the date are tested too because they
    // are dereferenced next.
    if (!reader.ok() || !id || !date)
        return std::nullopt;
    checkpoint.id = *id;
    checkpoint.date = *date;
    // The reader has only vouched for the array itself, so its elements are checked one by one.
    for (const QJsonValue &file : files) {
        const auto decoded = decodeFile(file);
        if (!decoded)
            return std::nullopt;
        checkpoint.files.append(*decoded);
    }
    for (const QJsonValue &note : notes) {
        // toString() gives an empty string for a value of another type, so without this test a
        // number would turn into a blank note.
        if (!note.isString())
            return std::nullopt;
        checkpoint.irreversible.append(note.toString());
    }
    return checkpoint;
}
} // namespace

QByteArray encode(const QList<TaskCheckpoint> &checkpoints)
{
    QJsonArray array;
    for (const auto &checkpoint : checkpoints)
        array.append(encodeCheckpoint(checkpoint));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<TaskCheckpoint>> decode(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // An object at the top level is refused even when it parses. An empty array is valid and gives
    // an empty list, not none.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<TaskCheckpoint> checkpoints;
    const QJsonArray array = document.array();
    checkpoints.reserve(array.size());
    for (const QJsonValue &value : array) {
        auto checkpoint = decodeCheckpoint(value);
        if (!checkpoint)
            return std::nullopt;
        checkpoints.append(std::move(*checkpoint));
    }
    return checkpoints;
}

// A missing file, one that cannot be opened and one that cannot be decoded all give an empty list,
// so the caller cannot tell them apart; the last two leave a warning in the log.
QList<TaskCheckpoint> read(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(u"UndoHistory", u"Could not read the undo history; starting empty."_s, LogLevel::Warning);
        return {};
    }
    auto checkpoints = decode(file.readAll());
    if (!checkpoints) {
        logLine(u"UndoHistory", u"The undo history could not be decoded; starting empty."_s, LogLevel::Warning);
        return {};
    }
    return std::move(*checkpoints);
}

bool write(const QString &path, const QList<TaskCheckpoint> &checkpoints)
{
    const QByteArray data = encode(checkpoints);
    // QSaveFile collects the data in a temporary file that takes the place of the old one at
    // commit(). The chain below stops at the first failure, so a short write never reaches
    // commit() and the earlier history stays. The permissions are narrowed before any data goes
    // in.
    QSaveFile file(path);
    // The copies may hold anything the user's files held.
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && file.write(data) == data.size()
        && file.commit();
    if (!written)
        logLine(u"UndoHistory", u"Could not save the undo history: "_s + file.errorString(), LogLevel::Warning);
    return written;
}

} // namespace UndoHistoryFile
