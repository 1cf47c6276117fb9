#pragma once

#include "rendering/WebViewController.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

// Draws one Mermaid diagram in its page, once the network block is in place, and takes the
// height the page reports; a diagram that cannot be drawn fails for good and shows its source.
class DiagramController : public WebViewController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // The window's appearance: the diagram is drawn in its scheme and drawn again when it changes.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged FINAL)
    Q_PROPERTY(qreal height READ height NOTIFY heightChanged FINAL)
    // Whether the page has said its height: until then `height` is only a first guess.
    Q_PROPERTY(bool measured READ measured NOTIFY measuredChanged FINAL)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged FINAL)

public:
    static constexpr qreal initialHeight = 80;
    static constexpr qreal minimumHeight = 60;
    static constexpr qreal maximumHeight = 900;

    explicit DiagramController(QObject *parent = nullptr);

    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString &source);
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] qreal height() const { return m_height; }
    [[nodiscard]] bool measured() const { return m_measured; }
    [[nodiscard]] bool failed() const { return m_failed; }

Q_SIGNALS:
    void sourceChanged();
    void darkChanged();
    void heightChanged();
    void measuredChanged();
    void failedChanged();

protected:
    void surfaceAttached() override;
    void messageReceived(const QString &name, const QJsonValue &body) override;

private:
    void load();
    void fail();

    QString m_source;
    bool m_dark = true;
    qreal m_height = initialHeight;
    bool m_measured = false;
    bool m_failed = false;
    std::optional<QString> m_renderedSource;
    bool m_ready = false;
};
