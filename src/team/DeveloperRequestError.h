#pragma once

#include "core/Errors.h"

#include <QString>

#include <optional>

// A "/dev" request the server refused, or one whose address cannot be formed.
class DeveloperRequestError final : public VantryError
{
public:
    enum class Kind { Failed, NoServer };

    // Refused: the server's own message, or the generic text when it sent none.
    static DeveloperRequestError failed(std::optional<QString> message);
    static DeveloperRequestError noServer();

    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    DeveloperRequestError(Kind kind, QString description);
    Kind m_kind;
};

// A "/dev" reply that does not hold the records it should.
class DeveloperReplyError final : public VantryError
{
public:
    DeveloperReplyError();
};
