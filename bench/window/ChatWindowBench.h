#pragma once

#include "app/AppSetup.h"
#include "rendering/ReplyWarmup.h"
#include "window/ChatWindowState.h"

#include "DrawnFrame.h"

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QQuickView>
#include <QStringList>

#include <memory>
#include <optional>

// What the window benchmarks share: the real chat window over a window state, and a run of the
// benchmark itself in a child process (so a subject inherits no other's freed memory).
namespace chatwindowbench {

// The chat window over `state`, 1000 x 800, shown offscreen; null when it cannot be made.
inline std::unique_ptr<QQuickView> show(ChatWindowState &state)
{
    auto view = std::make_unique<QQuickView>();
    AppSetup::configureEngine(*view->engine());
    view->setInitialProperties({{QStringLiteral("windowState"), QVariant::fromValue(static_cast<QObject *>(&state))}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(1000, 800);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vantry/ChatView.qml")));
    if (view->status() != QQuickView::Ready)
        return nullptr;
    view->show();
    return view;
}

// The same, its first frame drawn and its reply rows made once after it, as the application's
// window does.
inline std::unique_ptr<QQuickView> showWarm(ChatWindowState &state)
{
    std::unique_ptr<QQuickView> view = show(state);
    if (!view)
        return nullptr;
    drawFrame(*view);
    if (!ReplyWarmup::run(*view->engine()))
        return nullptr;
    return view;
}

// Runs this program with `arguments` and reads the `count` figures of the last line it printed;
// nothing when it failed.
inline std::optional<QList<double>> childFigures(const QStringList &arguments, qsizetype count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> words = lines.constLast().split(' ');
    if (words.size() != count)
        return std::nullopt;
    QList<double> figures;
    for (const QByteArray &word : words)
        figures.append(word.toDouble());
    return figures;
}

} // namespace chatwindowbench
