/*
 * Builds the errors of "/dev" calls; request errors come from two factories, which pair each kind
 * with its text.
 */
#include "team/DeveloperRequestError.h"

using namespace Qt::StringLiterals;

DeveloperRequestError::DeveloperRequestError(Kind kind, QString description)
    : VantryError(std::move(description))
    , m_kind(kind)
{
}

DeveloperRequestError DeveloperRequestError::failed(std::optional<QString> message)
{
    // Only an absent message gets the generic text; an empty one is passed on as it is.
    return {Kind::Failed, message.value_or(u"Something went wrong on our side. Try again in a moment."_s)};
}

DeveloperRequestError DeveloperRequestError::noServer()
{
    return {Kind::NoServer, u"This request could not be addressed to the Vantry server."_s};
}

DeveloperReplyError::DeveloperReplyError()
    : VantryError(u"The server's reply could not be read."_s)
{
}
