#pragma once

#include <QObject>

// The record of the current Code session, for the session statistics. Main thread.
class CodeSession final : public QObject
{
    Q_OBJECT
    // The model calls made in this session: one per successful model reply.
    Q_PROPERTY(int modelCalls READ modelCalls WRITE setModelCalls NOTIFY modelCallsChanged)

public:
    explicit CodeSession(QObject *parent = nullptr);
    ~CodeSession() override;

    static CodeSession &shared();

    [[nodiscard]] int modelCalls() const { return m_modelCalls; }
    void setModelCalls(int count);

Q_SIGNALS:
    void modelCallsChanged();

private:
    int m_modelCalls = 0;
};
