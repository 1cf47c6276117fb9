#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Pages report to us through `window.webkit.messageHandlers.<name>.postMessage(body)`. A script
// injected when the document is created provides that object; it turns each message into one
// console line with a fixed prefix, which the view hands back here. No object of ours is ever
// exposed to page script.
//
// Each console line crosses to the window's thread, so pages print nothing else: the same script
// silences the console and the engine's reports of uncaught errors in every frame it reaches, and
// sends at most `linesPerWindow` messages each `windowMs`, holding the latest of each handler for
// the next window beyond that. Workers, which no script of ours reaches, are kept out by each
// page's policy. It also keeps pages off the
// clipboard: no frame's script copies, cuts or pastes, nor hears the user do so.
namespace WebMessages {

inline constexpr int windowMs = 100;
inline constexpr int linesPerWindow = 20;

struct Message {
    QString name;
    QJsonValue body;
};

// The document-creation script, for every frame, that silences the console, keeps script off the
// clipboard and defines the handlers `names` in the main frame.
[[nodiscard]] QString handlerScript(const QStringList &names);

// Whether a console line may carry a message: it has the prefix and is no longer than a message
// of ours ever is. Cheap; checked before anything else is done with a line.
[[nodiscard]] bool carriesMessage(const QString &consoleLine);

// The message a console line carries, or nothing for any other line.
[[nodiscard]] std::optional<Message> parse(const QString &consoleLine);

// The document-creation script that removes WebRTC from every frame.
[[nodiscard]] QString webRtcRemovalScript();

} // namespace WebMessages
