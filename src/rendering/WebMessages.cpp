#include "rendering/WebMessages.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace WebMessages {

namespace {
const auto prefix = "\u0001vantry-message "_L1;
}

QString handlerScript(const QStringList &names)
{
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    // The console function is taken before page script runs, so a page cannot intercept the line.
    return uR"((function () {
  var log = console.log.bind(console);
  var handlers = {};
  %1.forEach(function (name) {
    handlers[name] = Object.freeze({ postMessage: function (body) {
      log('%2' + JSON.stringify([name, body]));
    } });
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }), configurable: false
  });
})();)"_s.arg(list, u"\\u0001vantry-message "_s);
}

std::optional<Message> parse(const QString &consoleLine)
{
    if (!consoleLine.startsWith(prefix))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(consoleLine.mid(prefix.size()).toUtf8());
    const QJsonArray pair = document.array();
    if (pair.size() != 2 || !pair.at(0).isString())
        return std::nullopt;
    return Message{pair.at(0).toString(), pair.at(1)};
}

QString webRtcRemovalScript()
{
    return uR"((function () {
  ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCSessionDescription',
   'RTCIceCandidate', 'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver'].forEach(function (name) {
    try { delete window[name]; } catch (e) {}
    try { Object.defineProperty(window, name, { value: undefined, configurable: false }); } catch (e) {}
  });
})();)"_s;
}

} // namespace WebMessages
