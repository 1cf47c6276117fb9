/*
 * Setters that store a new value and then emit its change signal, but stay silent when the value
 * equals the one held, so refilling a row with the same text wakes no binding.
 */
#include "MessageRow.h"

MessageRow::MessageRow(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void MessageRow::setContent(const QString &content)
{
    if (m_content == content)
        return;
    m_content = content;
    Q_EMIT contentChanged();
}

void MessageRow::setBadgeText(const QString &text)
{
    if (m_badgeText == text)
        return;
    m_badgeText = text;
    Q_EMIT badgeTextChanged();
}

void MessageRow::setModel(const QString &model)
{
    if (m_model == model)
        return;
    m_model = model;
    Q_EMIT modelChanged();
}

void MessageRow::setImageFilename(const QString &name)
{
    if (m_imageFilename == name)
        return;
    m_imageFilename = name;
    Q_EMIT imageFilenameChanged();
}

void MessageRow::setVideoFilename(const QString &name)
{
    if (m_videoFilename == name)
        return;
    m_videoFilename = name;
    Q_EMIT videoFilenameChanged();
}

void MessageRow::setAttachments(const QStringList &names)
{
    if (m_attachments == names)
        return;
    m_attachments = names;
    Q_EMIT attachmentsChanged();
}

void MessageRow::setAbove(qreal above)
{
    // The comparison is relative, so from the initial 0 only another 0 counts as equal, and a tiny
    // rounding difference between two nonzero spacings is not announced.
    if (qFuzzyCompare(m_above, above))
        return;
    m_above = above;
    Q_EMIT aboveChanged();
}
