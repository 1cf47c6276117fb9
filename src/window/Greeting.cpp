#include "window/Greeting.h"

#include <QStringView>

#include <array>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace Greeting {
namespace {
constexpr std::array<QStringView, count> anonymous{
    u"What's on your mind?",
    u"Where should we start?",
    u"What are we working on?",
    u"What can I help with?",
    u"Ready when you are.",
    u"What shall we dig into?",
    u"Good to see you. What's first?",
};

constexpr std::array<QStringView, count> named{
    u"What's on your mind, %@?",
    u"Where should we start, %@?",
    u"What are we working on, %@?",
    u"What can I help with, %@?",
    u"Ready when you are, %@.",
    u"What shall we dig into, %@?",
    u"Good to see you, %@. What's first?",
};

// Only horizontal blanks: a line break makes a name.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool countsAsName(const QString &name)
{
    for (const QChar c : name) {
        if (!isBlank(c))
            return true;
    }
    return false;
}
} // namespace

QString text(int index, const std::optional<QString> &name)
{
    // Widened first: the magnitude of the smallest int does not fit an int.
    const auto position = std::size_t(std::llabs(static_cast<long long>(index)) % count);
    if (name && countsAsName(*name)) {
        QString line = named[position].toString();
        // A plain replacement: the name is never read as a format.
        return line.replace(u"%@"_s, *name);
    }
    return anonymous[position].toString();
}

} // namespace Greeting
