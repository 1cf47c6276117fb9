#pragma once

#include <QStringView>

// The rules of chat records as the sync server exchanges them.
namespace ChatSyncFormat {

// A server chat id: 8 to 64 characters, each an ASCII letter or digit, "_" or "-".
[[nodiscard]] bool isValidID(QStringView id);

} // namespace ChatSyncFormat
