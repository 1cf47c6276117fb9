/*
 * Gives a two-value enum a table of raw strings and checks lookups both ways: case and spaces
 * count, and unknown text yields nullopt.
 */
#include "core/RawEnum.h"

#include <gtest/gtest.h>

namespace {
enum class Shade { Light, Dark };
} // namespace

// A specialisation must stand in a namespace that encloses its template, so it cannot move into
// the unnamed one.
template <>
struct RawEnum<Shade> {
    static constexpr std::array rows{RawRow<Shade>{Shade::Light, u"light"}, RawRow<Shade>{Shade::Dark, u"dark"}};
};

TEST(RawEnum, RoundTripsExactlyAndKeepsTableOrder)
{
    EXPECT_EQ(rawValue(Shade::Dark), QStringLiteral("dark"));
    EXPECT_EQ(fromRaw<Shade>(u"light"), Shade::Light);
    EXPECT_EQ(fromRaw<Shade>(u"Light"), std::nullopt);
    EXPECT_EQ(fromRaw<Shade>(u"light "), std::nullopt);
    EXPECT_EQ(fromRaw<Shade>(u""), std::nullopt);
    EXPECT_EQ(allCases<Shade>(), (QList<Shade>{Shade::Light, Shade::Dark}));
}
