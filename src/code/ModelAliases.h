#pragma once

#include "store/AIModel.h"

#include <QString>
#include <QStringList>

#include <optional>

// The short names by which a model is picked in Code mode ("/model opus"), the same as the
// terminal app's. Lookups ignore case.
namespace ModelAliases {

struct Row {
    AIModel model;
    QStringList aliases;
};

// Rows in lookup order: an exact short name of an earlier row beats an exact slug of a later one.
[[nodiscard]] const QList<Row> &table();

// The model a typed name stands for: an exact slug, short name or display name first, else the one
// row whose slug tail, short names or display name begin with it; none when empty or ambiguous.
[[nodiscard]] std::optional<AIModel> resolve(const QString &typed);
// Levenshtein distance counted in characters (grapheme clusters); case is not folded.
[[nodiscard]] int distance(const QString &a, const QString &b);
// Up to `limit` display names and short names nearest the typed name, nearest first; equal
// distances keep table order. No threshold: a far-off name still gets suggestions.
[[nodiscard]] QStringList closest(const QString &typed, int limit);
// The model's short names; empty when it has none.
[[nodiscard]] QStringList aliases(AIModel model);

} // namespace ModelAliases
