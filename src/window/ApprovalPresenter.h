#pragma once

#include "connectors/PendingToolCall.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

// What the approval sheet shows for one action: the look of its risk (label, symbol, tint, the
// summary's type, the note about undoing, the allow button and whether Return allows) and whether
// its summary is long enough to scroll. Main thread. Not final: QML derives its element type from it.
class ApprovalPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The risk's raw value; anything else counts as a write.
    Q_PROPERTY(QString risk READ riskText WRITE setRisk NOTIFY riskChanged)
    Q_PROPERTY(QString summary READ summary WRITE setSummary NOTIFY summaryChanged)
    Q_PROPERTY(QString label READ label NOTIFY riskChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY riskChanged)
    Q_PROPERTY(Tint tint READ tint NOTIFY riskChanged)
    Q_PROPERTY(bool monospaced READ monospaced NOTIFY riskChanged)
    // Under the summary; empty for none.
    Q_PROPERTY(QString undoNote READ undoNote NOTIFY riskChanged)
    Q_PROPERTY(QString allowTitle READ allowTitle NOTIFY riskChanged)
    // Return allows the action while the sheet has focus.
    Q_PROPERTY(bool allowsOnReturn READ allowsOnReturn NOTIFY riskChanged)
    Q_PROPERTY(bool isLong READ isLong NOTIFY summaryChanged)
    // The system's fixed-pitch family, for summaries shown as code.
    Q_PROPERTY(QString fixedFamily READ fixedFamily CONSTANT)

public:
    // The accent colour, or the warning orange of an alarming action.
    enum class Tint { Accent, Warning };
    Q_ENUM(Tint)

    struct Look {
        QString label;
        QString symbol;
        Tint tint = Tint::Accent;
        bool monospaced = false;
        QString undoNote;
        QString allowTitle;
        bool allowsOnReturn = false;
        bool operator==(const Look &) const = default;
    };

    explicit ApprovalPresenter(QObject *parent = nullptr);

    [[nodiscard]] static Look look(ConnectorRisk risk);
    // More than 600 characters, or 15 line feeds or more; a CR LF is one character and no line feed.
    [[nodiscard]] static bool isLong(const QString &summary);

    [[nodiscard]] QString riskText() const;
    void setRisk(const QString &risk);
    [[nodiscard]] const QString &summary() const { return m_summary; }
    void setSummary(const QString &summary);

    [[nodiscard]] QString label() const { return m_look.label; }
    [[nodiscard]] QString symbol() const { return m_look.symbol; }
    [[nodiscard]] Tint tint() const { return m_look.tint; }
    [[nodiscard]] bool monospaced() const { return m_look.monospaced; }
    [[nodiscard]] QString undoNote() const { return m_look.undoNote; }
    [[nodiscard]] QString allowTitle() const { return m_look.allowTitle; }
    [[nodiscard]] bool allowsOnReturn() const { return m_look.allowsOnReturn; }
    [[nodiscard]] bool isLong() const { return m_isLong; }
    [[nodiscard]] static QString fixedFamily();

Q_SIGNALS:
    void riskChanged();
    void summaryChanged();

private:
    ConnectorRisk m_risk = ConnectorRisk::Write;
    Look m_look = look(ConnectorRisk::Write);
    QString m_summary;
    bool m_isLong = false;
};
