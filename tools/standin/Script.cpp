/*
 * Reads the answering rules of a JSON script into a list of ScriptRule in the order written.
 * parseScript() finds the list, passes each entry to parseRule(), and puts the rule's number
 * before any reason that comes back. One bad rule refuses the whole script. Other keys of a script
 * object are ignored here, so the same JSON can hold what parseConnectorScript() and
 * parseDevScript() read.
 */
#include "Script.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
// Has three outcomes: the text, an empty text when the key is absent or null, and nothing, with
// `error` set, when the value has another type.
std::optional<QString> optionalText(const QJsonObject &object, const QString &key, QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QString();
    if (!value.isString()) {
        *error = u"\""_s + key + u"\" must be text"_s;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<ScriptRule> parseRule(const QJsonObject &object, QString *error)
{
    ScriptRule rule;
    // Without a "when" this is empty, and so is each condition read from it.
    const QJsonObject when = object.value(u"when"_s).toObject();
    const auto method = optionalText(when, u"method"_s, error);
    const auto path = optionalText(when, u"path"_s, error);
    const auto model = optionalText(when, u"model"_s, error);
    const auto text = optionalText(when, u"text"_s, error);
    const auto toolResult = optionalText(when, u"toolResult"_s, error);
    // All five are read before the check, so with several wrong ones `error` names the last.
    if (!method || !path || !model || !text || !toolResult)
        return std::nullopt;
    // Upper-cased, so a script may write "post" for POST.
    rule.method = method->toUpper().toLatin1();
    rule.path = *path;
    rule.model = *model;
    rule.text = *text;
    rule.toolResult = *toolResult;

    const QJsonValue status = object.value(u"status"_s);
    if (!status.isUndefined()) {
        // toInt() gives 0 for a fraction such as 200.5, which the lower bound then refuses.
        if (!status.isDouble() || status.toInt() < 100 || status.toInt() > 599) {
            *error = u"\"status\" must be an HTTP status"_s;
            return std::nullopt;
        }
        rule.status = status.toInt();
    }
    // Tests for the key instead of the value, so a body of null is taken over as a body.
    if (object.contains(u"body"_s))
        rule.body = object.value(u"body"_s);
    // A "message" of null is stored as empty text, while an absent one leaves the rule's field
    // alone.
    if (object.contains(u"message"_s)) {
        const auto message = optionalText(object, u"message"_s, error);
        if (!message)
            return std::nullopt;
        rule.message = *message;
    }
    const QJsonValue calls = object.value(u"toolCalls"_s);
    if (!calls.isUndefined()) {
        if (!calls.isArray()) {
            *error = u"\"toolCalls\" must be a list"_s;
            return std::nullopt;
        }
        for (const QJsonValue &call : calls.toArray()) {
            // A call that is not an object reads as an empty one and is refused here for its
            // missing name.
            if (!call.toObject().value(u"name"_s).isString()) {
                *error = u"each tool call needs a \"name\""_s;
                return std::nullopt;
            }
        }
        rule.toolCalls = calls.toArray();
    }
    const QJsonValue delay = object.value(u"delayMs"_s);
    if (!delay.isUndefined()) {
        if (!delay.isDouble() || delay.toDouble() < 0) {
            *error = u"\"delayMs\" must be a number of milliseconds"_s;
            return std::nullopt;
        }
        // Taken from the double, so delays beyond the range of int fit; a fraction is cut off,
        // 1500.9 becoming 1500 ms.
        rule.delay = std::chrono::milliseconds(qint64(delay.toDouble()));
    }
    rule.hang = object.value(u"hang"_s).toBool();
    const QJsonValue video = object.value(u"video"_s);
    if (!video.isUndefined()) {
        const QJsonObject fields = video.toObject();
        VideoAnswer answer;
        const auto reply = optionalText(fields, u"reply"_s, error);
        const auto file = optionalText(fields, u"file"_s, error);
        const auto content = optionalText(fields, u"content"_s, error);
        const auto failure = optionalText(fields, u"error"_s, error);
        // If "video" is not an object its fields all read as empty without an error, so the reason
        // is set here; otherwise `error` already holds the one from optionalText().
        if (!video.isObject() || !reply || !file || !content || !failure) {
            if (!video.isObject())
                *error = u"\"video\" must be an object"_s;
            return std::nullopt;
        }
        // Overwritten only when given, so a missing or empty "reply" or "content" keeps the
        // default of VideoAnswer.
        if (!reply->isEmpty())
            answer.reply = *reply;
        if (!content->isEmpty())
            answer.content = *content;
        answer.file = *file;
        answer.error = *failure;
        answer.polls = fields.value(u"polls"_s).toArray();
        // Checks the final values, defaults included, and the case of the letters counts: "Link"
        // is refused.
        if (!QStringList{u"inline"_s, u"link"_s, u"job"_s}.contains(answer.reply)
            || !QStringList{u"here"_s, u"elsewhere"_s, u"plain"_s}.contains(answer.content)) {
            *error = u"\"video\" has an unknown \"reply\" or \"content\""_s;
            return std::nullopt;
        }
        rule.video = answer;
    }
    return rule;
}
} // namespace

std::optional<QList<ScriptRule>> parseScript(const QByteArray &json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = u"not JSON: "_s + parseError.errorString();
        return std::nullopt;
    }
    // Either form is accepted: the list itself, or an object holding it under "rules". Any other
    // form gives an empty array here and is refused by the next check, while a list that really is
    // empty yields no rules and no error.
    const QJsonArray array = document.isArray() ? document.array() : document.object().value(u"rules"_s).toArray();
    if (!document.isArray() && !document.object().value(u"rules"_s).isArray()) {
        *error = u"expected a list of rules or an object with \"rules\""_s;
        return std::nullopt;
    }
    QList<ScriptRule> rules;
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Rules are numbered from 1 in the messages, so the entry at index 0 is reported as rule
        // 1.
        if (!array.at(i).isObject()) {
            *error = u"rule %1 is not an object"_s.arg(i + 1);
            return std::nullopt;
        }
        auto rule = parseRule(array.at(i).toObject(), error);
        // The reason is extended, not replaced: a bad status in the second entry reads as: rule 2:
        // "status" must be an HTTP status.
        if (!rule) {
            *error = u"rule %1: "_s.arg(i + 1) + *error;
            return std::nullopt;
        }
        rules.append(std::move(*rule));
    }
    return rules;
}
