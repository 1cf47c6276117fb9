/*
 * Runs a table of doubles through integerFrom for a signed 64-bit, a plain and an unsigned 64-bit
 * integer. Each row states the three results, so the edges of one type are checked against the
 * other two at the same value.
 */
#include "core/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
constexpr int intMin = std::numeric_limits<int>::min();

// An empty optional means that the value has no place in that type, which differs from an expected
// 0.
struct Row {
    const char *name;
    double value;
    std::optional<qint64> asInt64;
    std::optional<int> asInt;
    std::optional<quint64> asUInt64;
};

TEST(Numbers, IntegersOnlyFromFiniteValuesInRange)
{
    const double twoTo53 = std::ldexp(1.0, 53);
    const double twoTo63 = std::ldexp(1.0, 63);
    // Just below 2^63 doubles lie 1024 apart, hence 2^63 - 1024. The fraction goes before the
    // range is judged: -0.5 becomes 0 and fits the unsigned type, while -1.5 becomes -1 and does
    // not. The last row, 1e19, lies between 2^63 (about 9.22e18) and 2^64 (about 1.84e19), so the
    // unsigned type alone holds it.
    const Row rows[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), std::nullopt, std::nullopt, std::nullopt},
        {"+inf", std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt, std::nullopt},
        {"-inf", -std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt, std::nullopt},
        {"1e300", 1e300, std::nullopt, std::nullopt, std::nullopt},
        {"-1e300", -1e300, std::nullopt, std::nullopt, std::nullopt},
        {"2^63 does not fit a signed 64-bit integer", twoTo63, std::nullopt, std::nullopt, quint64(1) << 63},
        // -2^63-1 has no double of its own: it is read as -2^63, the lowest 64-bit integer.
        {"-2^63-1", -twoTo63 - 1, int64Min, std::nullopt, std::nullopt},
        {"largest double below 2^63", std::nextafter(twoTo63, 0.0), qint64(twoTo63 - 1024), std::nullopt,
         quint64(twoTo63 - 1024)},
        {"2^64", std::ldexp(1.0, 64), std::nullopt, std::nullopt, std::nullopt},
        // 2^53+1 has no double of its own either: it is read as 2^53.
        {"2^53+1", twoTo53 + 1, qint64(1) << 53, std::nullopt, quint64(1) << 53},
        {"2^31", std::ldexp(1.0, 31), qint64(1) << 31, std::nullopt, quint64(1) << 31},
        {"-2^31", -std::ldexp(1.0, 31), -(qint64(1) << 31), intMin, std::nullopt},
        {"0.5 drops its fraction", 0.5, 0, 0, 0},
        {"-0.5 drops its fraction towards zero", -0.5, 0, 0, 0},
        {"-1.5", -1.5, -1, -1, std::nullopt},
        {"-0.0", -0.0, 0, 0, 0},
        {"1e16 seconds as milliseconds", 1e16 * 1000, std::nullopt, std::nullopt, 10000000000000000000ull},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(numbers::integerFrom<qint64>(row.value), row.asInt64);
        EXPECT_EQ(numbers::integerFrom<int>(row.value), row.asInt);
        EXPECT_EQ(numbers::integerFrom<quint64>(row.value), row.asUInt64);
    }
}
} // namespace
