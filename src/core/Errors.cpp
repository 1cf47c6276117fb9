/*
 * Builds the errors' user-facing sentences and turns caught exceptions back into text. Each
 * constructor passes its finished sentence to VantryError, and describeError() reads it back;
 * exceptions outside that family get a general sentence.
 */
#include "core/Errors.h"

#include <system_error>

using namespace Qt::StringLiterals;

VantryError::VantryError(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

VantryError::~VantryError() = default;

QString VantryError::errorDescription() const
{
    return m_description;
}

const char *VantryError::what() const noexcept
{
    return m_what.constData();
}

CancelledError::CancelledError()
    : VantryError(u"Cancelled."_s)
{
}

TimeoutError::TimeoutError()
    : VantryError(u"The request timed out."_s)
{
}

FileError::FileError(const QString &action, const QString &name, int errorNumber)
    : FileError(action, name, QString::fromStdString(std::generic_category().message(errorNumber)))
{
    // Set last, because the delegated constructor has just stored 0.
    m_errorNumber = errorNumber;
}

// "read", "a.txt" and "disk full" give "Could not read a.txt: disk full."
FileError::FileError(const QString &action, const QString &name, const QString &reason)
    : VantryError(u"Could not "_s + action + u' ' + name + u": "_s + reason + u'.')
    , m_errorNumber(0)
{
}

QString describeError(const std::exception &error)
{
    if (const auto *vantry = dynamic_cast<const VantryError *>(&error))
        return vantry->errorDescription();
    return u"Something went wrong."_s;
}

QString describeCurrentError(std::exception_ptr error)
{
    // A null pointer, or a thrown object not derived from std::exception, falls through to the
    // general sentence.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return describeError(e);
    } catch (...) {
    }
    return u"Something went wrong."_s;
}

bool isCancellation(const std::exception_ptr &error)
{
    try {
        // The held type can only be tested by rethrowing, so the catch clauses decide.
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
    }
    return false;
}
