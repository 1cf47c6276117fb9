/*
 * Finds which clip lengths to request so that together they cover a wanted duration. plan builds
 * the best list for every whole second up to a limit, each from shorter lists, then takes the
 * first reachable total at or above the target; summary puts the result into words.
 */
#include "media/VideoLength.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace VideoLength {

QString Plan::summary() const
{
    const QString s = QString::number(seconds);
    if (parts.size() == 1) {
        if (parts.first() == seconds)
            return u"One "_s + s + u"-second clip."_s;
        return u"One "_s + QString::number(parts.first()) + u"-second clip, trimmed to "_s + s + u" s."_s;
    }
    QStringList lengths;
    for (const int part : parts)
        lengths.append(QString::number(part));
    return QString::number(parts.size()) + u" parts of "_s + lengths.join(u" + "_s) + u" s, joined into one "_s + s
        + u"-second video."_s;
}

Plan plan(int seconds, VideoModel model)
{
    const int cap = model == VideoModel::Sora2Pro ? 20 : 10;
    const QList<int> supported = supportedDurations(model);
    QList<int> allowed;
    for (const int d : supported) {
        if (d <= cap)
            allowed.append(d);
    }
    // When every supported length is above the cap, the shortest one is used anyway.
    if (allowed.isEmpty() && !supported.isEmpty())
        allowed.append(*std::min_element(supported.begin(), supported.end()));

    const int target = std::clamp(seconds, 1, longestPlan);
    const int largest = allowed.isEmpty() ? 0 : *std::max_element(allowed.begin(), allowed.end());
    // Repeating the largest clip reaches some total within this range, so the search need not go
    // further.
    const int limit = target + largest;

    // best[h]: the best list of parts adding up to exactly h seconds.
    std::vector<std::optional<QList<int>>> best(size_t(limit) + 1);
    best[0] = QList<int>();
    for (int h = 1; h <= limit; ++h) {
        for (const int d : std::as_const(allowed)) {
            if (h < d || !best[size_t(h - d)])
                continue;
            QList<int> candidate = *best[size_t(h - d)];
            candidate.append(d);
            std::sort(candidate.begin(), candidate.end(), std::greater<>());
            auto &current = best[size_t(h)];
            // For 12 seconds from 4, 6 and 8, both 8 + 4 and 6 + 6 need two parts; 6 + 6 wins
            // because its shortest part is longer.
            if (!current || candidate.size() < current->size()
                || (candidate.size() == current->size() && !candidate.isEmpty()
                    && candidate.last() > current->last()))
                current = candidate;
        }
    }
    for (int h = target; h <= limit; ++h) {
        if (best[size_t(h)])
            return Plan{*best[size_t(h)], target};
    }
    // Reached only when the model lists no lengths.
    return Plan{{target}, target};
}

} // namespace VideoLength
