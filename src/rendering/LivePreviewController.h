#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class CodeSettings;
class FilePicker;

// The state of one live page preview card: its tab, the interaction gate with its Escape key,
// the copy confirmation, restarts, the larger view, and saving the page.
class LivePreviewController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString html READ html WRITE setHtml NOTIFY htmlChanged FINAL)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(Tab tab READ tab WRITE setTab NOTIFY tabChanged FINAL)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged FINAL)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged FINAL)
    Q_PROPERTY(QString reloadToken READ reloadToken NOTIFY reloadTokenChanged FINAL)
    Q_PROPERTY(qreal measuredHeight READ measuredHeight WRITE setMeasuredHeight NOTIFY measuredHeightChanged FINAL)
    Q_PROPERTY(bool isInteractive READ isInteractive NOTIFY isInteractiveChanged FINAL)
    // The page is one we built around a fragment, with the base style's light text on its dark
    // page: it keeps that dark backdrop in either appearance.
    Q_PROPERTY(bool darkBackdrop READ darkBackdrop NOTIFY htmlChanged FINAL)
    Q_PROPERTY(QString suggestedFileName READ suggestedFileName NOTIFY htmlChanged FINAL)
    // Whether the page may run here: only inside Chromium's sandbox. Without it the card keeps to
    // its Code tab and says why.
    Q_PROPERTY(bool pageRuns READ pageRuns CONSTANT FINAL)
    Q_PROPERTY(QString whyPageDoesNotRun READ whyPageDoesNotRun CONSTANT FINAL)
    // The user's highlight colour, and its text colour on a dark and on a light appearance.
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY accentChanged FINAL)
    Q_PROPERTY(QColor accentTextColorDark READ accentTextColorDark NOTIFY accentChanged FINAL)
    Q_PROPERTY(QColor accentTextColorLight READ accentTextColorLight NOTIFY accentChanged FINAL)

public:
    enum class Tab { Preview, Code };
    Q_ENUM(Tab)

    static constexpr int copiedMilliseconds = 1600;

    explicit LivePreviewController(QObject *parent = nullptr);
    // `pageRuns`: whether the page may run (the process's sandbox decides by default).
    LivePreviewController(CodeSettings &settings, bool pageRuns, QObject *parent);
    ~LivePreviewController() override;

    [[nodiscard]] QString html() const { return m_html; }
    void setHtml(const QString &html);
    [[nodiscard]] QString source() const { return m_source; }
    void setSource(const QString &source);
    [[nodiscard]] Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    [[nodiscard]] bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    [[nodiscard]] bool copied() const { return m_copied; }
    [[nodiscard]] QString reloadToken() const { return m_reloadToken; }
    [[nodiscard]] qreal measuredHeight() const { return m_measuredHeight; }
    void setMeasuredHeight(qreal height);
    [[nodiscard]] bool isInteractive() const { return m_interactive; }
    [[nodiscard]] bool darkBackdrop() const;
    [[nodiscard]] QString suggestedFileName() const;
    [[nodiscard]] bool pageRuns() const { return m_pageRuns; }
    [[nodiscard]] QString whyPageDoesNotRun() const;
    [[nodiscard]] QColor accentColor() const;
    [[nodiscard]] QColor accentTextColorDark() const;
    [[nodiscard]] QColor accentTextColorLight() const;

    // The save panel's proposal for a page: its title, cleaned and cut, or "Vantry app".
    [[nodiscard]] static QString suggestedFileName(const QString &html);

    // Saving goes through this picker; the shared one by default.
    void setFilePicker(FilePicker *picker) { m_picker = picker; }

    Q_INVOKABLE void startInteracting();
    Q_INVOKABLE void stopInteracting();
    Q_INVOKABLE void restart();
    Q_INVOKABLE void copySource();
    Q_INVOKABLE void saveFile();

Q_SIGNALS:
    void htmlChanged();
    void sourceChanged();
    void tabChanged();
    void isExpandedChanged();
    void copiedChanged();
    void reloadTokenChanged();
    void measuredHeightChanged();
    void isInteractiveChanged();
    void accentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setCopied(bool copied);
    void setInteractive(bool interactive);

    QString m_html;
    QString m_source;
    const bool m_pageRuns;
    Tab m_tab;
    bool m_expanded = false;
    bool m_copied = false;
    QString m_reloadToken;
    qreal m_measuredHeight = 240;
    bool m_interactive = false;
    bool m_escapeFilterInstalled = false;
    FilePicker *m_picker = nullptr;
    CodeSettings &m_settings;
};
