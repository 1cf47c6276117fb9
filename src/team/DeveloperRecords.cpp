/*
 * Decodes the JSON values of "/dev" replies into typed records, all or nothing. Each public
 * function gives decodeArray() a small lambda that reads one record's keys; decodeArray() owns the
 * loop, the type checks and the decision to fail. Callers must tell no value, which means
 * unreadable, from an empty list, which is a valid reply with no records.
 */
#include "team/DeveloperRecords.h"

#include "core/Json.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
// Every element read by `read`, or none when the value is not an array or any element fails.
template <typename Record, typename Read>
std::optional<QList<Record>> decodeArray(const QJsonValue &value, Read read)
{
    if (!value.isArray())
        return std::nullopt;
    QList<Record> records;
    const QJsonArray array = value.toArray();
    records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
        json::Reader reader(element.toObject(), json::Mode::Strict);
        // The lambdas need no checks of their own: the reader remembers a failed key, and the
        // half-filled record is discarded just below.
        Record record = read(reader);
        // One bad record among three gives no list at all, not a list of two.
        if (!reader.ok())
            return std::nullopt;
        records.append(std::move(record));
    }
    return records;
}
} // namespace

namespace DeveloperRecords {

std::optional<QList<DeveloperTeamPerson>> people(const QJsonValue &array)
{
    return decodeArray<DeveloperTeamPerson>(array, [](json::Reader &reader) {
        DeveloperTeamPerson person;
        person.email = reader.string(u"email");
        person.role = reader.string(u"role");
        // The number is kept as it came, so 2 decodes without error and it is left to the user of
        // the record to compare it with 1.
        person.signedIn = reader.integer(u"signed_in");
        return person;
    });
}

std::optional<QList<DeveloperAssignment>> assignments(const QJsonValue &array)
{
    return decodeArray<DeveloperAssignment>(array, [](json::Reader &reader) {
        DeveloperAssignment assignment;
        assignment.id = reader.string(u"id");
        assignment.email = reader.string(u"email");
        assignment.name = reader.string(u"name");
        // Neither optional key depends on the other here: an assignment with both or with neither
        // still decodes.
        assignment.slug = reader.optString(u"slug");
        assignment.endpoint = reader.optString(u"endpoint");
        return assignment;
    });
}

std::optional<QList<DeveloperTeamChat>> teamChats(const QJsonValue &array)
{
    return decodeArray<DeveloperTeamChat>(array, [](json::Reader &reader) {
        DeveloperTeamChat chat;
        chat.id = reader.string(u"id");
        chat.title = reader.string(u"title");
        return chat;
    });
}

std::optional<DeveloperMCPList> mcpList(const QJsonValue &object)
{
    if (!object.isObject())
        return std::nullopt;
    // A missing "connections" key yields an undefined value, which is not an array, so the whole
    // reply fails; an empty array gives a valid empty list.
    auto connections = decodeArray<DeveloperMCPConnection>(object.toObject().value(u"connections"),
                                                           [](json::Reader &reader) {
                                                               DeveloperMCPConnection connection;
                                                               connection.id = reader.string(u"id");
                                                               connection.name = reader.string(u"name");
                                                               connection.endpoint = reader.string(u"endpoint");
                                                               return connection;
                                                           });
    if (!connections)
        return std::nullopt;
    return DeveloperMCPList{std::move(*connections)};
}

} // namespace DeveloperRecords
