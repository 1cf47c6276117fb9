/*
 * Carries messages from a web page to C++ over the page's console. The script from handlerScript()
 * gives the top frame a window.webkit.messageHandlers object whose postMessage writes one marked
 * console line holding a JSON pair of handler name and body. On the C++ side carriesMessage()
 * recognises such a line by its mark and length, and parse() turns it back into a Message. The
 * script must run before the page's own, since it takes the console for itself and silences it for
 * everyone else. A separate script removes the WebRTC constructors.
 */
#include "rendering/WebMessages.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace WebMessages {

namespace {
// Sixteen characters, the first a control character. The script spells the same mark as a
// JavaScript escape in its %2 argument, so the two must change together or no line is recognised.
const auto prefix = "\u0001vantry-message "_L1;
// Our pages post numbers and small objects.
constexpr qsizetype maximumLineLength = 4096;
} // namespace

// The real console.log is bound before guard() replaces the console's functions, so the handlers
// can still write. Subframes are guarded too but return before any handler is made. Past %4 lines
// in a window of %3 milliseconds, a message is held under its name and a newer one replaces it: of
// three sizes posted too fast, the last goes out when the window ends. flush() swaps `held` for an
// empty object first, because post() may hold a line again.
QString handlerScript(const QStringList &names)
{
    // A JSON array is also a JavaScript array literal, so the names go in as they are, quoted and
    // escaped: one name gives ["sizing"], and an empty list gives [] and no handlers.
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    // What it uses is taken before page script runs, so a page can neither intercept a message
    // nor lift the limit.
    return uR"((function () {
  var log = console.log.bind(console);
  var now = performance.now.bind(performance);
  var later = setTimeout.bind(window);
  var quiet = function () {};
  var apply = Reflect.apply, define = Object.defineProperty, describe = Object.getOwnPropertyDescriptor;
  var keys = Object.keys, guarded = new WeakSet(), has = WeakSet.prototype.has, add = WeakSet.prototype.add;
  var listen = EventTarget.prototype.addEventListener, prevent = Event.prototype.preventDefault;
  var select = Element.prototype.querySelectorAll;
  var stopEvent = Event.prototype.stopImmediatePropagation, toText = String, lower = String.prototype.toLowerCase;
  var unreported = function (event) { apply(prevent, event, []); };
  // No listener of the page sees a copy, cut or paste, so none can put its own text on the
  // clipboard or read it; the user's own copy of a selection still happens.
  var unheard = function (event) { apply(stopEvent, event, []); };
  // A frame that script makes starts with a document no injected script reaches: its window is
  // silenced when the frame is inserted, and whenever script asks a frame element for it.
  function guard(target) {
    try {
      if (!target || apply(has, guarded, [target])) return;
      apply(add, guarded, [target]);
      var lines = target.console, names = keys(lines);
      for (var i = 0; i < names.length; i++) {
        if (typeof lines[names[i]] !== 'function') continue;
        try { define(lines, names[i], { value: quiet, writable: false, configurable: false }); } catch (e) {}
      }
      apply(listen, target, ['error', unreported, true]);
      apply(listen, target, ['unhandledrejection', unreported, true]);
      ['copy', 'cut', 'paste'].forEach(function (type) { apply(listen, target, [type, unheard, true]); });
      var documents = target.Document && target.Document.prototype;
      var command = documents && describe(documents, 'execCommand');
      if (command && typeof command.value === 'function' && command.configurable) {
        var run = command.value;
        define(documents, 'execCommand', { writable: false, configurable: false, value: function (name) {
          var asked = apply(lower, toText(name), []);
          if (asked === 'copy' || asked === 'cut' || asked === 'paste') return false;
          return apply(run, this, arguments);
        } });
      }
      apply(listen, target, ['DOMNodeInserted', guardFramesIn, true]);
      var types = ['HTMLIFrameElement', 'HTMLFrameElement'];
      for (var t = 0; t < types.length; t++) {
        var proto = target[types[t]] && target[types[t]].prototype;
        var windowOf = proto && describe(proto, 'contentWindow');
        if (!windowOf || !windowOf.get || !windowOf.configurable) continue;
        guardGetter(proto, 'contentDocument', windowOf.get);
        guardGetter(proto, 'contentWindow', windowOf.get);
      }
    } catch (e) {}
  }
  function guardGetter(proto, name, windowOf) {
    var property = describe(proto, name);
    if (!property || !property.get || !property.configurable) return;
    var get = property.get;
    define(proto, name, { configurable: false, enumerable: property.enumerable, get: function () {
      guard(apply(windowOf, this, []));
      return apply(get, this, []);
    } });
  }
  function guardFramesIn(event) {
    var node = event.target;
    if (!node || node.nodeType !== 1) return;
    if ('contentWindow' in node) guard(node.contentWindow);
    var frames = apply(select, node, ['iframe,frame']);
    for (var i = 0; i < frames.length; i++) guard(frames[i].contentWindow);
  }
  guard(window);
  if (window !== window.top) return;

  var windowStart = -Infinity, sent = 0, held = {}, flushing = false;
  function send(line) {
    var time = now();
    if (time - windowStart >= %3) { windowStart = time; sent = 0; }
    if (sent < %4) { sent += 1; log(line); return true; }
    return false;
  }
  function flush() {
    flushing = false;
    var waiting = held;
    held = {};
    keys(waiting).forEach(function (name) { post(name, waiting[name]); });
  }
  function post(name, line) {
    if (send(line)) return;
    held[name] = line;
    if (!flushing) { flushing = true; later(flush, Math.max(0, windowStart + %3 - now())); }
  }
  var handlers = {};
  %1.forEach(function (name) {
    handlers[name] = Object.freeze({ postMessage: function (body) {
      post(name, '%2' + JSON.stringify([name, body]));
    } });
  });
  Object.defineProperty(window, 'webkit', {
    value: Object.freeze({ messageHandlers: Object.freeze(handlers) }), configurable: false
  });
})();)"_s.arg(list, u"\\u0001vantry-message "_s, QString::number(windowMs), QString::number(linesPerWindow));
}

bool carriesMessage(const QString &consoleLine)
{
    // The length counts the mark as well, which leaves 4080 characters for the JSON; a line of
    // 4097 is treated as ordinary console output.
    return consoleLine.size() <= maximumLineLength && consoleLine.startsWith(prefix);
}

std::optional<Message> parse(const QString &consoleLine)
{
    if (!carriesMessage(consoleLine))
        return std::nullopt;
    // Malformed JSON gives a null document and an object gives no array; both end as an empty
    // array, which the size check below turns away.
    const QJsonDocument document = QJsonDocument::fromJson(consoleLine.mid(prefix.size()).toUtf8());
    const QJsonArray pair = document.array();
    if (pair.size() != 2 || !pair.at(0).isString())
        return std::nullopt;
    // The body may be any JSON value, so callers check its type: ["sizing",{"height":120}] gives
    // the name "sizing" and an object, and a body of undefined arrives as null.
    return Message{pair.at(0).toString(), pair.at(1)};
}

QString webRtcRemovalScript()
{
    // Each name is deleted, then defined as undefined and neither writable nor configurable, so
    // later script cannot put it back. The two steps have a try of their own, so a failure in one
    // skips neither the other nor the remaining names.
    return uR"((function () {
  ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCSessionDescription',
   'RTCIceCandidate', 'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver'].forEach(function (name) {
    try { delete window[name]; } catch (e) {}
    try { Object.defineProperty(window, name, { value: undefined, configurable: false }); } catch (e) {}
  });
})();)"_s;
}

} // namespace WebMessages
