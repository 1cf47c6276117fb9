#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Pages report to us through `window.webkit.messageHandlers.<name>.postMessage(body)`. A script
// injected when the document is created provides that object; it turns each message into one
// console line with a fixed prefix, which the view hands back here. No object of ours is ever
// exposed to page script.
namespace WebMessages {

struct Message {
    QString name;
    QJsonValue body;
};

// The document-creation script that defines the handlers `names`.
[[nodiscard]] QString handlerScript(const QStringList &names);

// The message a console line carries, or nothing for any other line.
[[nodiscard]] std::optional<Message> parse(const QString &consoleLine);

// The document-creation script that removes WebRTC from every frame.
[[nodiscard]] QString webRtcRemovalScript();

} // namespace WebMessages
