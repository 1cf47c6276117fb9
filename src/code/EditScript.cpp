#include "code/EditScript.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace EditScript {
namespace {
// Above this much work a single split stops looking for the exact middle snake.
constexpr qint64 workBudget = 50'000'000;
constexpr int minimumDepth = 256;

struct Point {
    int x = 0;
    int y = 0;
};

// One part still to compare: [aLo, aHi) of the old sequence against [bLo, bHi) of the new one.
struct Range {
    int aLo, aHi, bLo, bHi;
};

class Myers final
{
public:
    Myers(const std::vector<int> &a, const std::vector<int> &b, std::vector<bool> &removed,
          std::vector<bool> &inserted)
        : m_a(a)
        , m_b(b)
        , m_removed(removed)
        , m_inserted(inserted)
    {
    }

    void run()
    {
        // An explicit stack: an unbalanced split would otherwise recurse once per change.
        std::vector<Range> pending{{0, int(m_a.size()), 0, int(m_b.size())}};
        while (!pending.empty()) {
            Range r = pending.back();
            pending.pop_back();
            while (r.aLo < r.aHi && r.bLo < r.bHi && m_a[size_t(r.aLo)] == m_b[size_t(r.bLo)])
                ++r.aLo, ++r.bLo;
            while (r.aLo < r.aHi && r.bLo < r.bHi && m_a[size_t(r.aHi - 1)] == m_b[size_t(r.bHi - 1)])
                --r.aHi, --r.bHi;
            if (r.aLo == r.aHi || r.bLo == r.bHi) {
                markReplaced(r);
                continue;
            }
            const std::optional<Point> split = middle(r);
            if (!split) {
                markReplaced(r);
                continue;
            }
            const int x = r.aLo + split->x;
            const int y = r.bLo + split->y;
            pending.push_back({x, r.aHi, y, r.bHi});
            pending.push_back({r.aLo, x, r.bLo, y});
        }
    }

private:
    void markReplaced(const Range &r)
    {
        for (int i = r.aLo; i < r.aHi; ++i)
            m_removed[size_t(i)] = true;
        for (int i = r.bLo; i < r.bHi; ++i)
            m_inserted[size_t(i)] = true;
    }

    // A point on a shortest path through the range, found where the paths searched from both
    // ends meet; none when the two sides share nothing.
    std::optional<Point> middle(const Range &r)
    {
        const int *a = m_a.data() + r.aLo;
        const int *b = m_b.data() + r.bLo;
        const int n = r.aHi - r.aLo;
        const int m = r.bHi - r.bLo;
        const int maxD = (n + m + 1) / 2;
        const int offset = maxD;
        const int length = 2 * maxD + 2;
        // Forward: the furthest x on each diagonal k = x - y. Backward: the same, counted from
        // the end of both sequences.
        m_forward.assign(size_t(length), -1);
        m_backward.assign(size_t(length), -1);
        m_forward[size_t(offset + 1)] = 0;
        m_backward[size_t(offset + 1)] = 0;
        const int delta = n - m;
        const bool checkForward = delta % 2 != 0;
        const qint64 affordable = std::max<qint64>(minimumDepth, workBudget / std::max(1, n + m));
        const int depthLimit = int(std::min<qint64>(affordable, maxD));
        int kfStart = 0, kfEnd = 0, kbStart = 0, kbEnd = 0;
        for (int d = 0; d < maxD; ++d) {
            if (d >= depthLimit)
                return furthest(d, offset, n, m, kfStart, kfEnd);
            for (int k = -d + kfStart; k <= d - kfEnd; k += 2) {
                const int at = offset + k;
                int x = (k == -d || (k != d && m_forward[size_t(at - 1)] < m_forward[size_t(at + 1)]))
                    ? m_forward[size_t(at + 1)]
                    : m_forward[size_t(at - 1)] + 1;
                int y = x - k;
                while (x < n && y < m && a[x] == b[y])
                    ++x, ++y;
                m_forward[size_t(at)] = x;
                if (x > n) {
                    kfEnd += 2;
                } else if (y > m) {
                    kfStart += 2;
                } else if (checkForward) {
                    const int other = offset + delta - k;
                    if (other >= 0 && other < length && m_backward[size_t(other)] != -1
                        && x >= n - m_backward[size_t(other)])
                        return Point{x, y};
                }
            }
            for (int k = -d + kbStart; k <= d - kbEnd; k += 2) {
                const int at = offset + k;
                int x = (k == -d || (k != d && m_backward[size_t(at - 1)] < m_backward[size_t(at + 1)]))
                    ? m_backward[size_t(at + 1)]
                    : m_backward[size_t(at - 1)] + 1;
                int y = x - k;
                while (x < n && y < m && a[n - x - 1] == b[m - y - 1])
                    ++x, ++y;
                m_backward[size_t(at)] = x;
                if (x > n) {
                    kbEnd += 2;
                } else if (y > m) {
                    kbStart += 2;
                } else if (!checkForward) {
                    const int other = offset + delta - k;
                    if (other >= 0 && other < length && m_forward[size_t(other)] != -1) {
                        const int fx = m_forward[size_t(other)];
                        const int fy = offset + fx - other;
                        if (fx >= n - x)
                            return Point{fx, fy};
                    }
                }
            }
        }
        return std::nullopt;
    }

    // The forward point that got furthest (largest x + y) after `d` rounds, strictly inside the
    // range so that both halves are smaller than the whole.
    std::optional<Point> furthest(int d, int offset, int n, int m, int kfStart, int kfEnd) const
    {
        std::optional<Point> best;
        for (int k = -(d - 1) + kfStart; k <= (d - 1) - kfEnd; k += 2) {
            const int x = m_forward[size_t(offset + k)];
            const int y = x - k;
            if (x < 0 || x > n || y < 0 || y > m || (x == n && y == m) || x + y == 0)
                continue;
            if (!best || x + y > best->x + best->y)
                best = Point{x, y};
        }
        return best;
    }

    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    std::vector<bool> &m_removed;
    std::vector<bool> &m_inserted;
    std::vector<int> m_forward;
    std::vector<int> m_backward;
};
} // namespace

LineChanges compare(const std::vector<int> &before, const std::vector<int> &after)
{
    LineChanges changes;
    changes.removed.assign(before.size(), false);
    changes.inserted.assign(after.size(), false);

    // A line found on one side only is removed or inserted in every script; the rest keeps its
    // longest common subsequence, so comparing only the shared lines loses nothing.
    std::unordered_map<int, std::pair<int, int>> counts;
    for (const int line : before)
        ++counts[line].first;
    for (const int line : after)
        ++counts[line].second;
    std::vector<int> a, b;
    std::vector<int> aIndex, bIndex;
    for (size_t i = 0; i < before.size(); ++i) {
        if (counts[before[i]].second == 0) {
            changes.removed[i] = true;
        } else {
            a.push_back(before[i]);
            aIndex.push_back(int(i));
        }
    }
    for (size_t i = 0; i < after.size(); ++i) {
        if (counts[after[i]].first == 0) {
            changes.inserted[i] = true;
        } else {
            b.push_back(after[i]);
            bIndex.push_back(int(i));
        }
    }

    std::vector<bool> removed(a.size(), false);
    std::vector<bool> inserted(b.size(), false);
    Myers(a, b, removed, inserted).run();
    for (size_t i = 0; i < removed.size(); ++i) {
        if (removed[i])
            changes.removed[size_t(aIndex[i])] = true;
    }
    for (size_t i = 0; i < inserted.size(); ++i) {
        if (inserted[i])
            changes.inserted[size_t(bIndex[i])] = true;
    }
    return changes;
}

} // namespace EditScript
