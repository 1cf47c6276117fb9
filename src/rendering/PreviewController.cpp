/*
 * Keeps the wanted text, token and trim state apart from those last handed to the page, and takes
 * the smallest step between the two. Setters for these three call update(), which reloads, runs a
 * trim script or does nothing. Loading waits for surfaceAttached() to learn whether the network
 * block is in place; size messages then return through messageReceived().
 */
#include "rendering/PreviewController.h"

#include "rendering/PreviewPage.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

PreviewController::PreviewController(QObject *parent)
    : WebViewController(SandboxedWebProfile::Kind::Preview, parent)
{
}

void PreviewController::setHtml(const QString &html)
{
    if (m_html == html)
        return;
    m_html = html;
    Q_EMIT htmlChanged();
    update();
}

void PreviewController::setReloadToken(const QString &token)
{
    if (m_reloadToken == token)
        return;
    m_reloadToken = token;
    Q_EMIT reloadTokenChanged();
    update();
}

void PreviewController::setTrimToContent(bool trim)
{
    if (m_trimToContent == trim)
        return;
    m_trimToContent = trim;
    Q_EMIT trimToContentChanged();
    update();
}

void PreviewController::setMeasured(bool measured)
{
    if (m_measured == measured)
        return;
    m_measured = measured;
    Q_EMIT measuredChanged();
}

void PreviewController::setMeasuredHeight(qreal height)
{
    if (qFuzzyCompare(m_measuredHeight, height))
        return;
    m_measuredHeight = height;
    Q_EMIT measuredHeightChanged();
}

void PreviewController::update()
{
    // An empty optional equals no value, not even an empty text, so the first call goes past this
    // and records all three.
    if (m_loaded == m_html && m_token == m_reloadToken) {
        if (m_trim == m_trimToContent)
            return;
        // Only the trim differs, so the running page is changed in place and keeps its state.
        m_trim = m_trimToContent;
        runScript(PreviewPage::trimCall(m_trimToContent));
        return;
    }
    m_loaded = m_html;
    m_token = m_reloadToken;
    m_trim = m_trimToContent;
    // A restarted page has its own, empty fit style: it gets the trim state again.
    m_applied = false;
    if (m_ready)
        load();
}

void PreviewController::load()
{
    // Without the network block nothing is loaded at all.
    if (!m_blocked)
        return;
    showPage((PreviewPage::head() + m_loaded.value_or(QString())).toUtf8());
}

void PreviewController::surfaceAttached()
{
    m_clipboardGuard.setView(qobject_cast<QQuickItem *>(view()));
    // The script is added before the load below so that the first page gets it; setting m_measured
    // later adds none.
    if (m_measured)
        addDocumentReadyScript(u"vantry-preview-fit"_s, PreviewPage::fitScript());
    update();
    installNetworkBlock([this](bool blocked) {
        m_blocked = blocked;
        m_ready = true;
        Q_EMIT readyChanged();
        load();
    });
}

void PreviewController::reloadAfterTermination()
{
    // The new page has its own, empty fit style.
    m_applied = false;
    WebViewController::reloadAfterTermination();
}

void PreviewController::messageReceived(const QString &name, const QJsonValue &body)
{
    if (name != "previewSize"_L1 || !body.isDouble())
        return;
    // The first message after a load is taken as the sign that the fit script is there to be
    // called. The flag is set before the call, because the call makes the page report again.
    if (!m_applied && m_trim) {
        m_applied = true;
        runScript(PreviewPage::trimCall(*m_trim));
    }
    if (!m_measured)
        return;
    const double reported = body.toDouble();
    if (!std::isfinite(reported))
        return;
    // A report of 2000 becomes 1400, and if 1400 is already shown nothing is emitted. The shown
    // height is not stored here; the owner sets it.
    const qreal limited = std::clamp<qreal>(reported, minimumHeight, maximumHeight);
    if (std::abs(limited - m_measuredHeight) > 1)
        Q_EMIT heightReported(limited);
}
