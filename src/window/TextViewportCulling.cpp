#include "window/TextViewportCulling.h"

#include "core/Log.h"

#include <QMetaMethod>

using namespace Qt::StringLiterals;

TextViewportCulling::TextViewportCulling(QObject *parent)
    : QObject(parent)
{
}

void TextViewportCulling::setTextEdit(QQuickItem *textEdit)
{
    if (m_textEdit == textEdit)
        return;
    m_textEdit = textEdit;
    Q_EMIT textEditChanged();
    follow();
}

void TextViewportCulling::setLength(int length)
{
    if (m_length == length)
        return;
    m_length = length;
    Q_EMIT lengthChanged();
    follow();
}

void TextViewportCulling::follow()
{
    if (!m_textEdit)
        return;
    const bool culls = m_length > longTextLength;
    if (m_textEdit->flags().testFlag(QQuickItem::ItemObservesViewport) == culls)
        return;
    m_textEdit->setFlag(QQuickItem::ItemObservesViewport, culls);
    // The nodes built so far go. Of a short text all were built, and marking them changed builds
    // again only those in view. A long text's nodes start at the view, so becoming short it is
    // built again from its start (Qt's own slot for a font change, quick for a short text).
    const char *slot = culls ? wholeDocumentSlot : invalidateSlot;
    if (!QMetaObject::invokeMethod(m_textEdit, slot))
        logLine(u"TextViewportCulling", u"The text has no slot %1: its nodes are not built again"_s.arg(QLatin1StringView(slot)),
                LogLevel::Warning);
}

bool TextViewportCulling::canRebuild(const QQuickItem &textEdit)
{
    const QMetaObject *type = textEdit.metaObject();
    for (const char *slot : {wholeDocumentSlot, invalidateSlot}) {
        const int at = type->indexOfMethod(QMetaObject::normalizedSignature((QByteArray(slot) + "()").constData()));
        if (at < 0 || type->method(at).parameterCount() != 0)
            return false;
    }
    return true;
}
