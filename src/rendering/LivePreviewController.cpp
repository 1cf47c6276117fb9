/*
 * Holds the state behind a live preview of an HTML page: its tab, its size, whether it takes
 * input, and the copying and saving of its content. Whether pages may run is settled at
 * construction, and the Preview tab, expansion and interaction are refused when they may not.
 * Setters signal a change only when the value differs. While the page is interactive, an event
 * filter on the application waits for Escape, and both that key and a switch to the Code tab end
 * the interaction.
 */
#include "rendering/LivePreviewController.h"

#include "code/CodeSettings.h"
#include "core/Log.h"
#include "core/Text.h"
#include "platform/ChromiumSandbox.h"
#include "platform/FilePicker.h"
#include "rendering/MarkdownBlock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

using namespace Qt::StringLiterals;

LivePreviewController::LivePreviewController(QObject *parent)
    : LivePreviewController(CodeSettings::shared(), ChromiumSandbox::pagesMayRun(), parent)
{
}

// Takes the settings and the page permission from the caller, while the other constructor passes
// the application's own. The settings are held by reference and must outlive the controller.
// Without permission the controller starts on the Code tab, as setTab would refuse Preview.
LivePreviewController::LivePreviewController(CodeSettings &settings, bool pageRuns, QObject *parent)
    : QObject(parent)
    , m_pageRuns(pageRuns)
    , m_tab(pageRuns ? Tab::Preview : Tab::Code)
    , m_reloadToken(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_settings(settings)
{
    connect(&m_settings, &CodeSettings::accentChanged, this, &LivePreviewController::accentChanged);
}

QColor LivePreviewController::accentColor() const
{
    return m_settings.accentColor();
}

QColor LivePreviewController::accentTextColorDark() const
{
    return m_settings.accentTextColorDark();
}

QColor LivePreviewController::accentTextColorLight() const
{
    return m_settings.accentTextColorLight();
}

LivePreviewController::~LivePreviewController()
{
    // The application object may already be gone when the controller is destroyed.
    if (m_escapeFilterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void LivePreviewController::setHtml(const QString &html)
{
    if (m_html == html)
        return;
    m_html = html;
    Q_EMIT htmlChanged();
}

void LivePreviewController::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
}

QString LivePreviewController::whyPageDoesNotRun() const
{
    // Empty when pages run, so a caller can test the text itself.
    return m_pageRuns ? QString() : ChromiumSandbox::whyPagesDoNotRun();
}

void LivePreviewController::setTab(Tab tab)
{
    // Model-written script never runs outside the sandbox.
    if (m_tab == tab || (tab == Tab::Preview && !m_pageRuns))
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
    if (m_tab == Tab::Code)
        stopInteracting();
}

void LivePreviewController::setExpanded(bool expanded)
{
    // Collapsing is allowed in any case; just expanding needs a page that may run.
    if (m_expanded == expanded || (expanded && !m_pageRuns))
        return;
    m_expanded = expanded;
    Q_EMIT isExpandedChanged();
}

void LivePreviewController::setMeasuredHeight(qreal height)
{
    // The comparison is relative, so a height that differs by rounding noise alone does not signal
    // a change.
    if (qFuzzyCompare(m_measuredHeight, height))
        return;
    m_measuredHeight = height;
    Q_EMIT measuredHeightChanged();
}

bool LivePreviewController::darkBackdrop() const
{
    // Pages built around a fragment start with the built head; complete documents keep their own.
    return m_html.startsWith("<!doctype html>\n<html><head><meta charset=\"utf-8\">\n"_L1)
        && m_html.contains(MarkdownBlock::basePageStyle());
}

QString LivePreviewController::suggestedFileName() const
{
    return suggestedFileName(m_html);
}

// Takes the page's title, drops characters that file names may not hold, trims the ends and adds
// the extension: "<title> A/B: test </title>" becomes "AB test.html". A missing, unclosed or blank
// title gives the fallback.
QString LivePreviewController::suggestedFileName(const QString &html)
{
    const QString fallback = u"Vantry app.html"_s;
    const qsizetype open = html.indexOf("<title>"_L1, 0, Qt::CaseInsensitive);
    if (open < 0)
        return fallback;
    // 7 is the length of "<title>".
    const qsizetype start = open + 7;
    const qsizetype close = html.indexOf("</title>"_L1, start, Qt::CaseInsensitive);
    if (close < 0)
        return fallback;
    QString title = html.mid(start, close - start);
    for (const QChar c : u"/:\\?%*|\"<>"_s)
        title.remove(c);
    // Trim white space and line breaks only, keeping everything inside.
    qsizetype first = 0;
    qsizetype last = title.size();
    while (first < last && title.at(first).isSpace())
        ++first;
    while (last > first && title.at(last - 1).isSpace())
        --last;
    title = title.mid(first, last - first);
    if (title.isEmpty())
        return fallback;
    // The title is shortened before the extension is added, so a long one cannot lose its ".html".
    return text::graphemePrefix(title, 80) + u".html"_s;
}

void LivePreviewController::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    Q_EMIT isInteractiveChanged();
}

void LivePreviewController::startInteracting()
{
    if (!m_pageRuns)
        return;
    setInteractive(true);
    // The flag keeps the filter installed once however often this is called, and tells
    // stopInteracting and the destructor whether there is one to remove.
    if (m_escapeFilterInstalled || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_escapeFilterInstalled = true;
}

void LivePreviewController::stopInteracting()
{
    // Can be called at any time: without a running interaction neither the signal nor the filter
    // removal happens.
    setInteractive(false);
    if (!m_escapeFilterInstalled)
        return;
    QCoreApplication::instance()->removeEventFilter(this);
    m_escapeFilterInstalled = false;
}

bool LivePreviewController::eventFilter(QObject *watched, QEvent *event)
{
    // A key press passes here first on its way to its window: taking it there keeps it from
    // every item of the window, the focused web view included.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        stopInteracting();
        // Returning true ends the delivery of the event; other keys go on as usual.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void LivePreviewController::restart()
{
    // A fresh UUID differs from the last one, so the property changes even though the page's
    // content does not.
    m_reloadToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    Q_EMIT reloadTokenChanged();
}

void LivePreviewController::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    Q_EMIT copiedChanged();
}

void LivePreviewController::copySource()
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_source);
    setCopied(true);
    // Each copy has its own timer; the first to end clears the confirmation.
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        setCopied(false);
        timer->deleteLater();
    });
    timer->start(copiedMilliseconds);
}

void LivePreviewController::saveFile()
{
    // A picker set on this controller takes precedence over the shared one.
    FilePicker &picker = m_picker ? *m_picker : FilePicker::shared();
    FilePicker::Request request;
    request.title = tr("Save as an .html file");
    request.suggestedName = suggestedFileName();
    request.nameFilters = {tr("HTML page (*.html *.htm)")};
    // The answer may come after the controller is gone, hence the guarded pointer. The page is
    // copied now, so a change to it while the user picks a name does not alter what is saved.
    picker.saveFile(request, [self = QPointer(this), html = m_html](const QStringList &paths) {
        if (!self || paths.isEmpty())
            return;
        QSaveFile file(paths.constFirst());
        // Nothing replaces an existing file until commit succeeds, so a failure at any of the
        // three steps leaves it as it was.
        if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0 || !file.commit())
            logLine(u"LivePreview", u"page not saved: "_s + file.errorString(), LogLevel::Warning);
    });
}
