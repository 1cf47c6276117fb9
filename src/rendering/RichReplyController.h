#pragma once

#include "rendering/WebViewController.h"

#include <QColor>
#include <QtQml/qqmlregistration.h>

// Drives the reply page: hands it the text, the appearance, the text and link colours, the font
// and its size through one script call once it has loaded, and takes the height the page reports.
class RichReplyController : public WebViewController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged FINAL)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged FINAL)
    // The font family of the window's body text; the page's own sans-serif font when empty.
    Q_PROPERTY(QString fontFamily READ fontFamily WRITE setFontFamily NOTIFY fontFamilyChanged FINAL)
    // Text and link colours; unset, white or near-black text by the appearance and links in it.
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged FINAL)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY linkColorChanged FINAL)
    Q_PROPERTY(qreal height READ height NOTIFY heightChanged FINAL)
    // Whether the page has said its height: until then `height` is only a first guess.
    Q_PROPERTY(bool measured READ measured NOTIFY measuredChanged FINAL)
    // Whether the page is taller than a view may be: `height` is then the most a view may have,
    // and what lies below it is not shown.
    Q_PROPERTY(bool cut READ cut NOTIFY cutChanged FINAL)

public:
    static constexpr qreal initialHeight = 28;
    static constexpr qreal minimumHeight = 24;
    static constexpr qreal maximumHeight = maximumViewHeight;

    explicit RichReplyController(QObject *parent = nullptr);

    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString &source);
    [[nodiscard]] bool dark() const { return m_dark; }
    void setDark(bool dark);
    [[nodiscard]] qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal size);
    [[nodiscard]] QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString &family);
    [[nodiscard]] QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    [[nodiscard]] QColor linkColor() const { return m_linkColor; }
    void setLinkColor(const QColor &color);
    [[nodiscard]] qreal height() const { return m_height; }
    [[nodiscard]] bool measured() const { return m_measured; }
    [[nodiscard]] bool cut() const { return m_cut; }

    // Puts the text on the clipboard: a cut page shows only part of it.
    Q_INVOKABLE void copySource() const;

    // The script call for the current values.
    [[nodiscard]] QString callText() const;
    // The reply page, read once per process.
    [[nodiscard]] static const QByteArray &page();

Q_SIGNALS:
    void sourceChanged();
    void darkChanged();
    void fontSizeChanged();
    void fontFamilyChanged();
    void textColorChanged();
    void linkColorChanged();
    void heightChanged();
    void measuredChanged();
    void cutChanged();

protected:
    void surfaceAttached() override;
    void pageLoaded() override;
    void reloadAfterTermination() override;
    void messageReceived(const QString &name, const QJsonValue &body) override;
    [[nodiscard]] bool opensLink(const QUrl &url) const override;

private:
    void send();

    QString m_source;
    bool m_dark = true;
    qreal m_fontSize = 16;
    QString m_fontFamily;
    QColor m_textColor;
    QColor m_linkColor;
    qreal m_height = initialHeight;
    bool m_measured = false;
    bool m_cut = false;
    QString m_pending;
    bool m_ready = false;
};
