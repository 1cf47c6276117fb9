/*
 * Reads the "dev" key of a JSON script into a DevScript. parseDevScript() refuses broken JSON, a
 * "dev" that is not an object, "mcp" or "chats" that are not maps of object lists, and a page size
 * below 1; the reason is then in `error`. The remaining values go through Qt's converting getters,
 * which yield false, empty text or an empty list for a missing key or another type.
 */
#include "DevScript.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
bool objectsOnly(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    // Held in a variable because toArray() returns a new array each time, and begin() and end()
    // must come from the same one.
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &element) { return element.isObject(); });
}

// A map of keys to lists of objects, into `out`; false when it is something else.
bool listsByKey(const QJsonValue &value, QHash<QString, QJsonArray> &out)
{
    // An absent key is fine and leaves `out` as it was.
    if (value.isUndefined())
        return true;
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Entries before the bad one are already in `out` by now; the caller drops the whole
        // script on false.
        if (!objectsOnly(*it))
            return false;
        out.insert(it.key(), it->toArray());
    }
    return true;
}
} // namespace

std::optional<DevScript> parseDevScript(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"not JSON: "_s + parseError.errorString();
        return std::nullopt;
    }
    DevScript script;
    // A script that is a bare list has an empty object(), so it counts as having no "dev" and gets
    // the defaults.
    const QJsonValue dev = document.object().value(u"dev"_s);
    if (dev.isUndefined())
        return script;
    if (!dev.isObject()) {
        *error = u"\"dev\" must be an object"_s;
        return std::nullopt;
    }
    const QJsonObject root = dev.toObject();
    const QJsonObject users = root.value(u"users"_s).toObject();
    for (auto it = users.begin(); it != users.end(); ++it) {
        const QJsonObject user = it->toObject();
        // Filled by position, so the order must follow the fields of DevUser: team, e-mail, role.
        script.users.insert(it.key(), DevUser{user.value(u"team"_s).toBool(), user.value(u"email"_s).toString(),
                                              user.value(u"role"_s).toString()});
    }
    if (!listsByKey(root.value(u"mcp"_s), script.mcp) || !listsByKey(root.value(u"chats"_s), script.chats)) {
        *error = u"\"mcp\" and \"chats\" must map keys to lists of objects"_s;
        return std::nullopt;
    }
    script.mcpSignIn = root.value(u"mcpSignIn"_s).toBool();
    script.notice = root.value(u"notice"_s).toString();
    script.members = root.value(u"members"_s).toArray();
    script.assignments = root.value(u"assignments"_s).toArray();
    script.connectors = root.value(u"connectors"_s).toArray();
    // 25 stands in for a missing value or one that is not a whole number; 0 and negative numbers
    // get through to the check and are refused.
    script.chatPageSize = root.value(u"chatPageSize"_s).toInt(25);
    if (script.chatPageSize < 1) {
        *error = u"\"chatPageSize\" must be at least 1"_s;
        return std::nullopt;
    }
    return script;
}
