#include "agents/ToolArguments.h"

#include "agents/ToolError.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringEncoder>

#include <algorithm>

using namespace Qt::StringLiterals;

ToolArgumentsError::ToolArgumentsError(const QString &problem)
    : VantryError(u"The tool arguments could not be read ("_s + problem + u")."_s)
{
}

namespace ToolArguments {
namespace {
bool wellFormed(const QJsonValue &value);

bool wellFormed(const QJsonObject &object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.key().isValidUtf16() || !wellFormed(it.value()))
            return false;
    }
    return true;
}

// Every text in the value is whole UTF-16: no surrogate without its partner.
bool wellFormed(const QJsonValue &value)
{
    if (value.isString())
        return value.toString().isValidUtf16();
    if (value.isObject())
        return wellFormed(value.toObject());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue &element) { return wellFormed(element); });
    }
    return true;
}

// The JSON text with every byte-order mark inside a string written as its escape: Qt's reader
// decodes each string as a UTF-8 text of its own, which drops a mark at its start ("\uFEFFa.txt"
// written raw would read as "a.txt"). Marks outside strings are left to the reader.
QString keepingByteOrderMarks(const QString &json)
{
    if (!json.contains(QChar::ByteOrderMark))
        return json;
    QString kept;
    kept.reserve(json.size() + 8);
    bool inString = false;
    bool escaped = false;
    for (const QChar c : json) {
        if (!inString) {
            inString = c == u'"';
        } else if (escaped) {
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else if (c == u'"') {
            inString = false;
        } else if (c == QChar::ByteOrderMark) {
            kept += u"\\uFEFF"_s;
            continue;
        }
        kept += c;
    }
    return kept;
}

template <typename Record, typename Fill>
Record decode(const QString &arguments, Fill fill)
{
    json::Reader reader(object(arguments), json::Mode::Strict);
    Record record = fill(reader);
    if (!reader.ok())
        throw ToolArgumentsError(reader.error());
    return record;
}
} // namespace

QJsonObject object(const QString &arguments)
{
    // A lone surrogate has no UTF-8 form; replacing it would change what the model asked for.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(keepingByteOrderMarks(arguments));
    if (encoder.hasError())
        throw ToolError::invalidArguments();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ToolArgumentsError(u"not JSON: "_s + error.errorString());
    if (!document.isObject())
        throw ToolArgumentsError(u"not a JSON object"_s);
    // Written as an escape ("\ud800") the lone surrogate only appears once decoded; it is refused
    // the same way, before any tool can write it as "?".
    if (!wellFormed(document.object()))
        throw ToolError::invalidArguments();
    return document.object();
}

ReadFile readFile(const QString &arguments)
{
    return decode<ReadFile>(arguments, [](json::Reader &r) { return ReadFile{r.string(u"path")}; });
}

ListFiles listFiles(const QString &arguments)
{
    return decode<ListFiles>(arguments, [](json::Reader &r) { return ListFiles{r.optString(u"path")}; });
}

SearchFiles searchFiles(const QString &arguments)
{
    return decode<SearchFiles>(arguments, [](json::Reader &r) {
        SearchFiles args;
        args.query = r.string(u"query");
        args.path = r.optString(u"path");
        return args;
    });
}

EditCode editCode(const QString &arguments)
{
    return decode<EditCode>(arguments, [](json::Reader &r) {
        EditCode args;
        args.path = r.string(u"path");
        args.targetText = r.string(u"target_text");
        args.replacementText = r.string(u"replacement_text");
        return args;
    });
}

WriteFile writeFile(const QString &arguments)
{
    return decode<WriteFile>(arguments, [](json::Reader &r) {
        WriteFile args;
        args.path = r.string(u"path");
        args.content = r.string(u"content");
        return args;
    });
}

AppleScript appleScript(const QString &arguments)
{
    return decode<AppleScript>(arguments, [](json::Reader &r) { return AppleScript{r.string(u"script")}; });
}

} // namespace ToolArguments
