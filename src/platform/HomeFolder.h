#pragma once

#include <QString>

#include <optional>

// Home folders as the password database knows them. The environment's HOME can be changed by
// whoever starts the process; the account's entry cannot, so decisions about what is private or
// whose home "~" names read these.
namespace HomeFolder {

// The current user's home folder from the password database; the environment's home folder only
// when the account has no entry or the entry has no home folder.
[[nodiscard]] QString real();

// The home folder of the account called `userName`; none when there is no such account or it has
// no home folder.
[[nodiscard]] std::optional<QString> ofUser(const QString &userName);

} // namespace HomeFolder
