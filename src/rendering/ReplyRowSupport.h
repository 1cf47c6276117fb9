#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a reply's rows ask of the application, from whichever list draws them: opening a clicked
// link, and the heights kept for web views' contents. One for all rows, so a row needs no model
// of its own to reach them.
class ReplyRowSupport final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Opens a clicked link when the link policy allows it; any other link does nothing.
    Q_INVOKABLE static void openLink(const QString &url);
    // The height kept for a web row's content at a width (0 when none), and keeping one.
    Q_INVOKABLE static qreal keptHeight(const QString &contentKey, qreal width);
    Q_INVOKABLE static void keepHeight(const QString &contentKey, qreal width, qreal height);
};
