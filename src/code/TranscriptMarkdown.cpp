/*
 * Builds the transcript as one string, title and date line first, then the turns in list order,
 * and separately shortens paths for display. The folder text goes into the header as given, so a
 * caller who wants "~" there passes it through abbreviatingHome first.
 */
#include "code/TranscriptMarkdown.h"

#include "platform/HomeFolder.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace TranscriptMarkdown {
namespace {
// A medium date (month abbreviated, no weekday) and a short time, in the locale's own order.
QString dateText(const QDateTime &date)
{
    const QLocale locale;
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    // The longest form goes first; otherwise the comma would stay behind. "dddd, MMMM d, yyyy"
    // ends up as "MMM d, yyyy".
    dateFormat.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    dateFormat.replace(u"MMMM"_s, u"MMM"_s);
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + u", "_s
        + locale.toString(local.time(), QLocale::ShortFormat);
}
} // namespace

QString render(const QString &title, const QDateTime &created, const QString &folder, const QList<Turn> &turns)
{
    QString text = u"# "_s + title + u"\n\n_Vantry · "_s + dateText(created) + u" · "_s + folder + u"_\n\n"_s;
    for (const Turn &turn : turns) {
        if (turn.role == u"user"_s) {
            text += u"## You\n\n"_s;
        } else if (turn.role == u"summary"_s) {
            text += u"## Summary of earlier conversation\n\n"_s;
        } else {
            // Every role other than "user" and "summary" lands here.
            text += u"## Vantry"_s;
            if (turn.model)
                text += u" ("_s + *turn.model + u')';
            text += u"\n\n"_s;
        }
        text += turn.content + u"\n\n"_s;
    }
    return text;
}

QString abbreviatingHome(const QString &path)
{
    // Trailing slashes go, so "/home/bob/" compares as "/home/bob"; a home of "/" becomes empty
    // and shortens nothing.
    QString home = HomeFolder::real();
    while (home.endsWith(u'/'))
        home.chop(1);
    // Only a whole folder name: "/home/bobby" is not inside "/home/bob".
    if (!home.isEmpty() && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace TranscriptMarkdown
