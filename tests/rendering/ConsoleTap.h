#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>

// Counts the console lines a web view hands to the window's thread: the messages of our pages
// apart from every other line, of which the first few are kept to show.
class ConsoleTap final : public QObject
{
    Q_OBJECT

public:
    explicit ConsoleTap(QObject *view)
    {
        const QMetaObject *meta = view->metaObject();
        for (int index = 0; index < meta->methodCount(); ++index) {
            if (meta->method(index).name() == "javaScriptConsoleMessage")
                connected = QMetaObject::connect(view, index, this, staticMetaObject.indexOfSlot("line(int,QString)"));
        }
    }

    bool connected = false;
    int messages = 0;
    // Lines that are not messages, all counted; the first of them kept.
    int otherLines = 0;
    QStringList others;

public Q_SLOTS:
    void line(int, const QString &text)
    {
        if (text.startsWith(QStringLiteral("\u0001vantry-message "))) {
            ++messages;
            return;
        }
        ++otherLines;
        if (others.size() < 5)
            others.append(text);
        else
            others.last() = QStringLiteral("...");
    }
};
