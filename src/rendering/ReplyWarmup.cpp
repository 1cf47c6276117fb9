#include "rendering/ReplyWarmup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace ReplyWarmup {

QString reply()
{
    // A heading, a paragraph with every inline style, list items of both markers, code and a rule.
    return u"# Heading\n\nA paragraph with **bold**, *italic*, ~~struck~~, `code` and a "
           u"[link](https://example.com).\n\n- An item\n\n1. A numbered item\n\n```\ncode\n```\n\n---\n"_s;
}

bool run(QQmlEngine &engine)
{
    QQmlComponent component(&engine, QUrl(u"qrc:/qt/qml/Vantry/MarkdownText.qml"_s));
    // As wide as a window's, so its rows lay out their text as there.
    const std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{u"raw"_s, reply()}, {u"width"_s, 600}}));
    if (!qobject_cast<QQuickItem *>(made.get())) {
        qWarning().noquote() << "ReplyWarmup: no reply was made:" << component.errorString();
        return false;
    }
    return true;
}

void afterFirstFrame(QQuickWindow &window)
{
    // Swapped on the render thread; the reply is made on the window's own, never after the
    // window is gone.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
            if (QQmlEngine *engine = qmlEngine(&window))
                run(*engine);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

} // namespace ReplyWarmup
