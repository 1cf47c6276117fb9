/*
 * Remembers how tall content came out at a given width, in a hash that can be mirrored to a JSON
 * file. Reporting a height stamps its entry and, when the value is new, starts a timer; when that
 * ends, the content is built on the calling thread and handed to a one-thread pool for writing.
 * The stamps order entries by age, both for dropping old ones and for the order in the file.
 */
#include "rendering/KeptHeights.h"

#include "core/Log.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

// The object is made on first use and not deleted, so its destructor does not write the file at
// exit; the connection to aboutToQuit does that instead.
KeptHeights &KeptHeights::shared()
{
    static KeptHeights *heights = [] {
        const QString folder = AppPaths::cache();
        auto *made = new KeptHeights(folder.isEmpty() ? QString() : folder + u"/reply-heights.json"_s);
        if (auto *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [made] { made->save(); });
        return made;
    }();
    return *heights;
}

KeptHeights::KeptHeights(QString file)
    : m_file(std::move(file))
{
    m_saving.setSingleShot(true);
    m_saving.setInterval(saveDelay);
    m_saving.callOnTimeout([this] { saveInBackground(); });
    m_writing.setMaxThreadCount(1);
    load();
}

KeptHeights::~KeptHeights()
{
    save();
}

QString KeptHeights::entryKey(const QString &key, qreal width)
{
    // The width is rounded to whole units, so 412.4 and 411.8 both give "412|" plus the key and
    // share one height.
    return QString::number(qRound(width)) + u'|' + key;
}

qreal KeptHeights::height(const QString &key, qreal width) const
{
    if (key.isEmpty() || width <= 0)
        return 0;
    return m_heights.value(entryKey(key, width)).height;
}

void KeptHeights::keep(const QString &key, qreal width, qreal height)
{
    if (key.isEmpty() || width <= 0 || height <= 0)
        return;
    const QString at = entryKey(key, width);
    const auto found = m_heights.constFind(at);
    const bool same = found != m_heights.cend() && qFuzzyCompare(found->height, height);
    // Inserted even when the height is the same, since the new stamp marks the entry as recently
    // used. Such a renewal alone causes no write.
    m_heights.insert(at, {height, ++m_stamp});
    if (!same && !m_file.isEmpty()) {
        m_changed = true;
        // A running timer is left alone: restarting it at each report would put the write off for
        // as long as reports keep coming.
        if (!m_saving.isActive() && QCoreApplication::instance())
            m_saving.start();
    }
    if (m_heights.size() <= capacity)
        return;
    QList<quint64> stamps;
    stamps.reserve(m_heights.size());
    for (const Entry &entry : std::as_const(m_heights))
        stamps.append(entry.stamp);
    // With 4097 entries the middle index is 2048, so the 2048 older entries go and 2049 stay.
    // Stamps are unique, so the cut is exact, and no full sort is needed.
    const auto middle = stamps.begin() + stamps.size() / 2;
    std::nth_element(stamps.begin(), middle, stamps.end());
    const quint64 oldestKept = *middle;
    m_heights.removeIf([oldestKept](const auto &it) { return it.value().stamp < oldestKept; });
}

void KeptHeights::load()
{
    if (m_file.isEmpty())
        return;
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Oldest first, so the stamps given on reading keep their order.
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).object().value("heights"_L1).toArray();
    for (const QJsonValue &value : entries) {
        const QJsonArray entry = value.toArray();
        const QString key = entry.at(0).toString();
        const double height = entry.at(1).toDouble();
        // An entry of the wrong shape reads as an empty key or a zero height and is skipped. The
        // key already holds its width.
        if (key.isEmpty() || !(height > 0))
            continue;
        m_heights.insert(key, {height, ++m_stamp});
    }
}

namespace {
// Touches no member, so it can run on the pool's thread. QSaveFile replaces the old file at
// commit, so a failed write leaves the old one whole.
void writeHeights(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0 || !file.commit())
        logLine(u"KeptHeights", u"reply heights not saved: "_s + file.errorString(), LogLevel::Warning);
}
} // namespace

std::optional<QByteArray> KeptHeights::changedContent()
{
    m_saving.stop();
    if (!m_changed || m_file.isEmpty())
        return std::nullopt;
    m_changed = false;
    QList<std::pair<QString, Entry>> entries;
    entries.reserve(m_heights.size());
    for (auto it = m_heights.cbegin(); it != m_heights.cend(); ++it)
        entries.append({it.key(), it.value()});
    // The hash has no order of its own, and loading gives out stamps by position in the file.
    std::sort(entries.begin(), entries.end(),
              [](const auto &a, const auto &b) { return a.second.stamp < b.second.stamp; });
    QJsonArray heights;
    for (const auto &[key, entry] : std::as_const(entries))
        heights.append(QJsonArray{key, entry.height});
    return QJsonDocument(QJsonObject{{u"heights"_s, heights}}).toJson(QJsonDocument::Compact);
}

void KeptHeights::save()
{
    // Waiting comes first, so an older background write cannot land on top of this one.
    m_writing.waitForDone();
    if (const std::optional<QByteArray> content = changedContent())
        writeHeights(m_file, *content);
}

void KeptHeights::saveInBackground()
{
    if (std::optional<QByteArray> content = changedContent())
        m_writing.start([path = m_file, content = std::move(*content)] { writeHeights(path, content); });
}
