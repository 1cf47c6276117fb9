#pragma once

#include <QImage>
#include <QLatin1StringView>
#include <QList>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QVariant>

#include <functional>
#include <memory>

// A window of QML loaded from text, with helpers to reach the web views inside it.
class WebScene final
{
public:
    // Sets the application palette to a dark or a light one; Theme follows it.
    static void setAppearance(bool dark);

    // `qml` is the text of a Window; `properties` its initial properties.
    explicit WebScene(const QByteArray &qml, const QVariantMap &properties = {});
    ~WebScene();

    [[nodiscard]] bool loaded() const { return m_window != nullptr; }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    [[nodiscard]] QQmlApplicationEngine &engine() { return *m_engine; }
    // The web views of the window, in creation order.
    [[nodiscard]] QList<QObject *> webViews() const;
    // The items of a QML type (by its name) in the window, in tree order.
    [[nodiscard]] QList<QQuickItem *> items(QLatin1StringView type) const;
    // Waits until every web view of the window finished loading its page, as long as pages keep
    // coming and finishing.
    [[nodiscard]] bool waitForLoads(int views = 1) const;
    // Runs a script in a web view and waits for its result.
    [[nodiscard]] QVariant evaluate(QObject *view, const QString &script);
    // Turns the wheel by one notch at `position` of the window.
    void wheel(QPoint position, int notches = -1) const;
    // The same for any window, with a turn in wheel eighths of a degree (120 a notch; y upright,
    // x sideways) and keys held.
    static void wheelIn(QQuickWindow *window, QPoint position, QPoint angle,
                        Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Grabs the window and saves it as <name>.png under the screenshots folder; with `shows`, once
    // a grab shows what it checks (web content reaches the window some frames after the page drew
    // it, later on a loaded machine).
    QImage screenshot(const QString &name, const std::function<bool(const QImage &)> &shows = {}) const;

    // The same for any window: the web views under `root`, the items of a QML type under it, a
    // wait for every page under it, a script in a view of any engine, and a grab that waits for
    // web content to settle, saved as <name>.png.
    [[nodiscard]] static QList<QObject *> webViewsUnder(QQuickItem *root);
    [[nodiscard]] static QList<QQuickItem *> itemsUnder(QQuickItem *root, QLatin1StringView type);
    [[nodiscard]] static bool waitForLoadsUnder(QQuickItem *root, int views);
    [[nodiscard]] static QVariant evaluateIn(QObject *view, const QString &script);
    static QImage settledScreenshot(QQuickWindow *window, const QString &name,
                                    const std::function<bool(const QImage &)> &shows = {});

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
