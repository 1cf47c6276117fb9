#include "chat/ChatTitle.h"

#include "core/Text.h"

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype titleLimit = 44;
}

QString chatTitle(const QString &source)
{
    const QStringView trimmed = QStringView(source).trimmed();
    if (trimmed.isEmpty())
        return u"New Chat"_s;
    // Only the start of a long first message is looked at. The window's last character may be cut
    // short, so a window is used only when it holds more characters than the title shows.
    for (qsizetype window = 4 * titleLimit + 64;; window *= 2) {
        QString title = trimmed.left(window).toString();
        title.replace(u'\n', u' ');
        if (window >= trimmed.size() || text::graphemeCount(title) > titleLimit + 1)
            return text::truncated(title, titleLimit, u"…"_s);
    }
}
