#pragma once

#include "rendering/ClipboardGuard.h"
#include "rendering/WebViewController.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

// Runs a generated page behind a policy head, once the network block is in place; reloads it
// when its text or token changes, pushes the trim state into it, and reports its content height.
// The page is kept off the clipboard and the primary selection.
class PreviewController : public WebViewController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged FINAL)
    Q_PROPERTY(QString reloadToken READ reloadToken WRITE setReloadToken NOTIFY reloadTokenChanged FINAL)
    Q_PROPERTY(bool trimToContent READ trimToContent WRITE setTrimToContent NOTIFY trimToContentChanged FINAL)
    // Whether the page is measured; set before the view is attached.
    Q_PROPERTY(bool measured READ measured WRITE setMeasured NOTIFY measuredChanged FINAL)
    // The height the owner shows now; reports that move it by more than a point are passed on.
    Q_PROPERTY(qreal measuredHeight READ measuredHeight WRITE setMeasuredHeight NOTIFY measuredHeightChanged FINAL)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged FINAL)

public:
    static constexpr qreal minimumHeight = 80;
    static constexpr qreal maximumHeight = 1400;

    explicit PreviewController(QObject *parent = nullptr);

    [[nodiscard]] QString html() const { return m_html; }
    void setHtml(const QString &html);
    [[nodiscard]] QString reloadToken() const { return m_reloadToken; }
    void setReloadToken(const QString &token);
    [[nodiscard]] bool trimToContent() const { return m_trimToContent; }
    void setTrimToContent(bool trim);
    [[nodiscard]] bool measured() const { return m_measured; }
    void setMeasured(bool measured);
    [[nodiscard]] qreal measuredHeight() const { return m_measuredHeight; }
    void setMeasuredHeight(qreal height);
    [[nodiscard]] bool ready() const { return m_ready; }

Q_SIGNALS:
    void htmlChanged();
    void reloadTokenChanged();
    void trimToContentChanged();
    void measuredChanged();
    void measuredHeightChanged();
    void readyChanged();
    // The page's content height, limited, when it differs from `measuredHeight` by over a point.
    void heightReported(qreal height);

protected:
    void surfaceAttached() override;
    void messageReceived(const QString &name, const QJsonValue &body) override;
    void reloadAfterTermination() override;

private:
    void update();
    void load();

    QString m_html;
    QString m_reloadToken;
    bool m_trimToContent = false;
    bool m_measured = false;
    qreal m_measuredHeight = 0;

    std::optional<QString> m_loaded;
    std::optional<QString> m_token;
    std::optional<bool> m_trim;
    bool m_ready = false;
    bool m_blocked = true;
    bool m_applied = false;
    ClipboardGuard m_clipboardGuard;
};
