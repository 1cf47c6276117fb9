/*
 * Turns the connector keys of a JSON script into a ConnectorScript, checking the shape of each
 * before storing it. parseConnectorScript() goes through the keys in turn, passes each entry of
 * "actions" to parseAction(), and stops at the first misfit with the reason in `error` and no
 * script. Absent keys leave the defaults. The fields inside connector and tool objects are not
 * examined, since those objects are passed on as written. StandinServer works on the result and
 * updates the connector lists in it.
 */
#include "ConnectorScript.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
// True for an empty array, so an empty list is a valid one.
bool allObjects(const QJsonArray &array)
{
    return std::all_of(array.begin(), array.end(), [](const QJsonValue &value) { return value.isObject(); });
}

std::optional<ScriptedAction> parseAction(const QJsonObject &object, QString *error)
{
    ScriptedAction action;
    const QJsonValue confirm = object.value(u"confirm"_s);
    // Undefined means the key is absent. A null is a value, so "confirm": null goes on to the
    // check and is refused for lack of a summary.
    if (!confirm.isUndefined()) {
        // toObject() gives an empty object for any other type, so a "confirm" that is plain text
        // fails the same summary check.
        const QJsonValue summary = confirm.toObject().value(u"summary"_s);
        const QJsonValue risk = confirm.toObject().value(u"risk"_s);
        if (!summary.isString() || !(risk.isString() || risk.isUndefined())) {
            *error = u"\"confirm\" needs a text \"summary\" and may have a text \"risk\""_s;
            return std::nullopt;
        }
        // Having a summary at all is what makes connectorRoute() ask first; the risk is merely
        // passed along and is empty when not given.
        action.confirmSummary = summary.toString();
        action.confirmRisk = risk.toString();
    }
    const QJsonValue failure = object.value(u"error"_s);
    if (!failure.isUndefined()) {
        if (!failure.isString()) {
            *error = u"\"error\" must be text"_s;
            return std::nullopt;
        }
        action.error = failure.toString();
    }
    // Not checked, as any JSON value will do. If absent it stays undefined, and an undefined value
    // leaves the "data" key out of the reply.
    action.data = object.value(u"data"_s);
    return action;
}
} // namespace

std::optional<ConnectorScript> parseConnectorScript(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"not JSON: "_s + parseError.errorString();
        return std::nullopt;
    }
    ConnectorScript script;
    // parseScript() also takes a bare list of rules; such a script has no connector part and gets
    // the defaults instead of an error.
    if (!document.isObject())
        return script;
    const QJsonObject root = document.object();

    const QJsonValue connectors = root.value(u"connectors"_s);
    if (!connectors.isUndefined() && !connectors.isObject()) {
        *error = u"\"connectors\" must map user ids to lists of connectors"_s;
        return std::nullopt;
    }
    // Empty when the key is absent, so the loop simply does not run.
    const QJsonObject byUser = connectors.toObject();
    for (auto it = byUser.begin(); it != byUser.end(); ++it) {
        if (!it->isArray() || !allObjects(it->toArray())) {
            *error = u"the connectors of \""_s + it.key() + u"\" must be a list of objects"_s;
            return std::nullopt;
        }
        script.connectorsByUser.insert(it.key(), it->toArray());
    }

    const QJsonValue tools = root.value(u"tools"_s);
    if (!tools.isUndefined() && !(tools.isArray() && allObjects(tools.toArray()))) {
        *error = u"\"tools\" must be a list of objects"_s;
        return std::nullopt;
    }
    script.tools = tools.toArray();

    const QJsonValue actions = root.value(u"actions"_s);
    if (!actions.isUndefined() && !actions.isObject()) {
        *error = u"\"actions\" must map tool names to actions"_s;
        return std::nullopt;
    }
    const QJsonObject byTool = actions.toObject();
    for (auto it = byTool.begin(); it != byTool.end(); ++it) {
        // Parsed before the type is checked: a non-object is read as an empty object, which parses
        // without touching `error`, and the isObject() test then refuses it with its own text. For
        // a real object the reason from parseAction() is kept behind the tool's name.
        auto action = parseAction(it->toObject(), error);
        if (!it->isObject() || !action) {
            *error = u"action \""_s + it.key() + u"\": "_s + (it->isObject() ? *error : u"not an object"_s);
            return std::nullopt;
        }
        script.actions.insert(it.key(), std::move(*action));
    }

    const QJsonValue signIn = root.value(u"signIn"_s);
    // The values inside are read before "signIn" itself is known to be an object; if it is not,
    // they are undefined or empty and the first test below refuses it.
    const QJsonValue lists = signIn.toObject().value(u"listsUntilConnected"_s);
    const QJsonValue failing = signIn.toObject().value(u"failing"_s);
    const QJsonArray failingSlugs = failing.toArray();
    // toInt() gives 0 for text and for fractions such as 1.5, so the test for 1 or more refuses
    // those along with 0 and negative counts.
    if ((!signIn.isUndefined() && !signIn.isObject()) || !(lists.isUndefined() || lists.toInt() >= 1)
        || !(failing.isUndefined() || failing.isArray())
        || !std::all_of(failingSlugs.begin(), failingSlugs.end(), [](const QJsonValue &slug) { return slug.isString(); })) {
        *error = u"\"signIn\" may hold \"listsUntilConnected\" (1 or more) and \"failing\" (a list of slugs)"_s;
        return std::nullopt;
    }
    // The 1 applies when the key is absent; a value that is present has passed the check above.
    script.listsUntilConnected = lists.toInt(1);
    for (const QJsonValue &slug : failingSlugs)
        script.failingSignIns.insert(slug.toString());
    return script;
}
