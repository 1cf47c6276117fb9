/*
 * Turns the reply's text and style into one script call and keeps the page in step with it. A
 * setter ignores an unchanged value, otherwise stores it, signals and goes through send(), which
 * holds the latest call in m_pending and runs it only while m_ready is set. pageLoaded() sets
 * m_ready and runs what was held, so changes made before then collapse into the last call. Back
 * from the page comes a height, which messageReceived() clamps and publishes.
 */
#include "rendering/RichReplyController.h"

#include "rendering/LinkPolicy.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

RichReplyController::RichReplyController(QObject *parent)
    : WebViewController(SandboxedWebProfile::Kind::Rich, parent)
{
}

const QByteArray &RichReplyController::page()
{
    // Built on the first call and then kept, the fallback body included if the resource did not
    // open.
    static const QByteArray text = [] {
        QFile file(u":/web/rich-markdown.html"_s);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
        return QByteArrayLiteral("<body>Reply renderer missing from this build.</body>");
    }();
    return text;
}

bool RichReplyController::opensLink(const QUrl &url) const
{
    return LinkPolicy::writtenIn(m_source, url);
}

void RichReplyController::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    send();
}

void RichReplyController::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    send();
}

void RichReplyController::setFontSize(qreal size)
{
    if (qFuzzyCompare(m_fontSize, size))
        return;
    m_fontSize = size;
    Q_EMIT fontSizeChanged();
    send();
}

void RichReplyController::setFontFamily(const QString &family)
{
    if (m_fontFamily == family)
        return;
    m_fontFamily = family;
    Q_EMIT fontFamilyChanged();
    send();
}

void RichReplyController::setTextColor(const QColor &color)
{
    if (m_textColor == color)
        return;
    m_textColor = color;
    Q_EMIT textColorChanged();
    send();
}

void RichReplyController::setLinkColor(const QColor &color)
{
    if (m_linkColor == color)
        return;
    m_linkColor = color;
    Q_EMIT linkColorChanged();
    send();
}

QString RichReplyController::callText() const
{
    // HexRgb leaves out any alpha the colour has.
    const QString text = m_textColor.isValid() ? m_textColor.name(QColor::HexRgb)
                                               : (m_dark ? u"#ffffff"_s : u"#111111"_s);
    const QJsonObject style{{u"dark"_s, m_dark},
                            {u"font"_s, m_fontFamily},
                            {u"link"_s, m_linkColor.isValid() ? m_linkColor.name(QColor::HexRgb) : text}};
    const QJsonArray arguments{m_source, text, m_fontSize, style};
    // The JSON array is spread into the arguments, so JSON's quoting escapes the text: source "a"
    // with the default style gives
    // renderReply(...["a","#ffffff",16,{"dark":true,"font":"","link":"#ffffff"}]).
    return "window.renderReply(..."_L1 + QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))
        + u')';
}

void RichReplyController::send()
{
    const QString call = callText();
    // Different values can give the same call: setting an unset text colour to #ffffff while dark
    // changes nothing here.
    if (call == m_pending)
        return;
    m_pending = call;
    if (m_ready)
        runScript(m_pending);
}

void RichReplyController::copySource() const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_source);
}

void RichReplyController::surfaceAttached()
{
    // Cleared before send(), so the call is only held until pageLoaded() runs it.
    m_ready = false;
    showPage(page());
    send();
}

void RichReplyController::pageLoaded()
{
    m_ready = true;
    if (!m_pending.isEmpty())
        runScript(m_pending);
}

void RichReplyController::reloadAfterTermination()
{
    // The new page gets the latest call once it has loaded.
    m_ready = false;
    WebViewController::reloadAfterTermination();
}

void RichReplyController::messageReceived(const QString &name, const QJsonValue &body)
{
    if (name != "replySize"_L1 || !body.isDouble())
        return;
    const double reported = body.toDouble();
    // A NaN compares false with both bounds and would slip through the clamp.
    if (!std::isfinite(reported))
        return;
    const qreal next = std::clamp(reported, minimumHeight, maximumHeight);
    // Moves of half a pixel or less are dropped: from 28, a report of 28.4 changes nothing, while
    // 10 is clamped to 24 and signalled.
    if (std::abs(next - m_height) > 0.5) {
        m_height = next;
        Q_EMIT heightChanged();
    }
    if (std::exchange(m_cut, reported > maximumHeight) != m_cut)
        Q_EMIT cutChanged();
    // After the height, so whoever hears it reads the page's own.
    if (!std::exchange(m_measured, true))
        Q_EMIT measuredChanged();
}
