/*
 * Works out how an approval is presented and keeps the result until its input changes. setRisk
 * parses the raw risk and stores the Look that look builds for it; setSummary stores the text and
 * whether it is long. The getters only read these, and one signal covers every property drawn from
 * the same input, so the stored values must be in place before it is sent.
 */
#include "window/ApprovalPresenter.h"

#include "core/Text.h"

#include <QFontDatabase>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype longSummaryCharacters = 600;
constexpr qsizetype longSummaryLineFeeds = 14;

QString labelOf(ConnectorRisk risk)
{
    // Without a default case compilers can point out a risk that has no label yet.
    switch (risk) {
    case ConnectorRisk::Read:
        return u"Read something"_s;
    case ConnectorRisk::Write:
        return u"Make a change"_s;
    case ConnectorRisk::Outbound:
        return u"Send something on your behalf"_s;
    case ConnectorRisk::Destructive:
        return u"Delete or move money"_s;
    case ConnectorRisk::Automation:
        return u"Control an app on your computer"_s;
    case ConnectorRisk::Edit:
        return u"Change a file on your computer"_s;
    }
    return {};
}
} // namespace

ApprovalPresenter::ApprovalPresenter(QObject *parent)
    : QObject(parent)
{
}

ApprovalPresenter::Look ApprovalPresenter::look(ConnectorRisk risk)
{
    // One flag sets symbol, tint, allow title and Return together, so an alarming action is never
    // allowed by Return. The undo note belongs to the destructive risk alone.
    const bool alarming = isAlarming(risk);
    return Look{
        .label = labelOf(risk),
        .symbol = alarming ? u"exclamationmark.triangle.fill"_s : u"hand.raised.fill"_s,
        .tint = alarming ? Tint::Warning : Tint::Accent,
        .monospaced = showsCode(risk),
        .undoNote = risk == ConnectorRisk::Destructive ? u"This one cannot be undone from inside Vantry."_s : QString(),
        .allowTitle = alarming ? u"Allow once"_s : u"Allow"_s,
        .allowsOnReturn = !alarming,
    };
}

bool ApprovalPresenter::isLong(const QString &summary)
{
    // Split by visible character, so CR LF is a single item unequal to a line feed: 20 short lines
    // ending that way count none.
    const QStringList characters = text::graphemes(summary);
    if (characters.size() > longSummaryCharacters)
        return true;
    const auto lineFeeds = std::count(characters.cbegin(), characters.cend(), u"\n"_s);
    return lineFeeds > longSummaryLineFeeds;
}

QString ApprovalPresenter::riskText() const
{
    return rawValue(m_risk);
}

void ApprovalPresenter::setRisk(const QString &risk)
{
    // Unknown text becomes Write, and riskText then returns that value rather than the text given.
    // On a new presenter, which starts as Write, this changes nothing and sends no signal.
    const ConnectorRisk parsed = fromRaw<ConnectorRisk>(risk).value_or(ConnectorRisk::Write);
    if (parsed == m_risk)
        return;
    m_risk = parsed;
    m_look = look(parsed);
    Q_EMIT riskChanged();
}

void ApprovalPresenter::setSummary(const QString &summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    // Splitting the text is done once per change, not on each read of isLong.
    m_isLong = isLong(summary);
    Q_EMIT summaryChanged();
}

// Exposed as a constant property, so bindings don't follow a later change of the system font.
QString ApprovalPresenter::fixedFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}
