/*
 * Turns a diagram's source and colour scheme into a page and takes back the height that page
 * reports. Setters only record their values until the network block's callback sets m_ready; from
 * then on each change loads the page anew. A failure is latched in m_failed, which stops later
 * loads.
 */
#include "rendering/DiagramController.h"

#include "rendering/MermaidPage.h"

#include <QJsonObject>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

DiagramController::DiagramController(QObject *parent)
    : WebViewController(SandboxedWebProfile::Kind::Diagram, parent)
{
}

void DiagramController::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    // A slot on sourceChanged may have set another source; that inner call has then already
    // recorded and loaded it, and this outer one has nothing left to do.
    if (m_renderedSource == m_source)
        return;
    m_renderedSource = m_source;
    if (m_ready)
        load();
}

void DiagramController::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    if (m_ready)
        load();
}

void DiagramController::surfaceAttached()
{
    m_renderedSource = m_source;
    installNetworkBlock([this](bool blocked) {
        m_ready = true;
        if (!blocked) {
            fail();
            return;
        }
        load();
    });
}

void DiagramController::load()
{
    if (m_failed)
        return;
    const auto &library = MermaidPage::library();
    if (!library) {
        fail();
        return;
    }
    showPage(MermaidPage::html(m_renderedSource.value_or(QString()), *library, m_dark).toUtf8());
}

void DiagramController::fail()
{
    if (m_failed)
        return;
    m_failed = true;
    Q_EMIT failedChanged();
}

void DiagramController::messageReceived(const QString &name, const QJsonValue &body)
{
    if (name != "sizing"_L1 || !body.isObject())
        return;
    const QJsonObject sizing = body.toObject();
    const QJsonValue ok = sizing.value("ok"_L1);
    if (ok.isBool() && !ok.toBool()) {
        fail();
        return;
    }
    const QJsonValue height = sizing.value("height"_L1);
    if (!height.isDouble())
        return;
    // A reported 20 becomes 60 and 2000 becomes 900. Both sides of the fuzzy comparison are
    // therefore well away from zero, where it would not work.
    const qreal limited = std::clamp<qreal>(height.toDouble(), minimumHeight, maximumHeight);
    if (!qFuzzyCompare(limited, m_height)) {
        m_height = limited;
        Q_EMIT heightChanged();
    }
    // After the height, so whoever hears it reads the page's own.
    if (!std::exchange(m_measured, true))
        Q_EMIT measuredChanged();
}
