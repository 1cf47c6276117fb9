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

// A file-system call failed: what was being done, to which file (its name), and the system's reason.
class FileError final : public VantryError
{
public:
    FileError(const QString &action, const QString &name, int errorNumber);
    // A failure the system does not name: `reason` completes "Could not <action> <name>: ".
    FileError(const QString &action, const QString &name, const QString &reason);

    [[nodiscard]] int errorNumber() const { return m_errorNumber; }

private:
    int m_errorNumber;
};

// The description of any exception, for code that must turn one into state or a reply.
[[nodiscard]] QString describeError(const std::exception &error);
[[nodiscard]] QString describeCurrentError(std::exception_ptr error);
// Whether the error is the run's cancellation.
[[nodiscard]] bool isCancellation(const std::exception_ptr &error);
