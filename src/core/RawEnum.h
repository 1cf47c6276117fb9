#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

// Enumerations that are stored or sent as text. Each one is a single table of rows, written once
// next to the enum:
//
//   template <> struct RawEnum<AppMode> {
//       static constexpr std::array rows{RawRow<AppMode>{AppMode::Chat, u"chat"}, ...};
//   };
//
// fromRaw is exact and case-sensitive; allCases keeps the table's order.
template <typename E>
struct RawRow {
    E value;
    std::u16string_view raw;
};

template <typename E>
struct RawEnum; // specialised per enumeration

template <typename E>
[[nodiscard]] QString rawValue(E value)
{
    for (const auto &row : RawEnum<E>::rows) {
        if (row.value == value)
            return QString::fromUtf16(row.raw.data(), qsizetype(row.raw.size()));
    }
    return {};
}

template <typename E>
[[nodiscard]] std::optional<E> fromRaw(QStringView raw)
{
    for (const auto &row : RawEnum<E>::rows) {
        if (QStringView(row.raw.data(), qsizetype(row.raw.size())) == raw)
            return row.value;
    }
    return std::nullopt;
}

template <typename E>
[[nodiscard]] QList<E> allCases()
{
    QList<E> cases;
    cases.reserve(qsizetype(RawEnum<E>::rows.size()));
    for (const auto &row : RawEnum<E>::rows)
        cases.append(row.value);
    return cases;
}
