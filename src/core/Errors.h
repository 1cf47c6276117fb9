#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every error a service throws. errorDescription() is the exact text a user may see;
// technical detail belongs in the log, never here.
class VantryError : public std::exception
{
public:
    explicit VantryError(QString description);
    ~VantryError() override;

    [[nodiscard]] virtual QString errorDescription() const;
    const char *what() const noexcept override;

private:
    QString m_description;
    QByteArray m_what;
};

// The run's token was cancelled. Only the token decides this; an aborted transfer alone does not.
class CancelledError final : public VantryError
{
public:
    CancelledError();
};

// A transfer stopped because nothing arrived within its time-out.
class TimeoutError final : public VantryError
{
public:
    TimeoutError();
};

// The description of any exception, for code that must turn one into state or a reply.
[[nodiscard]] QString describeError(const std::exception &error);
[[nodiscard]] QString describeCurrentError(std::exception_ptr error);
