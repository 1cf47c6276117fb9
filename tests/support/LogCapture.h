#pragma once

#include <QStringList>

namespace testsupport {

// Collects the lines the application logs while it exists (they still reach the console).
class LogCapture final
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] QStringList lines() const;
    // Lines that contain `text`.
    [[nodiscard]] QStringList matching(const QString &text) const;
};

} // namespace testsupport
