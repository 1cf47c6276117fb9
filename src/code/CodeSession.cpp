#include "code/CodeSession.h"

CodeSession::CodeSession(QObject *parent)
    : QObject(parent)
{
}

CodeSession::~CodeSession() = default;

CodeSession &CodeSession::shared()
{
    static auto *instance = new CodeSession;
    return *instance;
}

void CodeSession::setModelCalls(int count)
{
    if (count == m_modelCalls)
        return;
    m_modelCalls = count;
    Q_EMIT modelCallsChanged();
}
