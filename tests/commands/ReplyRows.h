#pragma once

#include <QList>
#include <QString>

#include <gtest/gtest.h>

// A table of reply texts: what a builder gave and what it must give, compared as UTF-8 so a
// failure shows the texts.
struct ReplyRow {
    const char *name;
    QString actual;
    QString expected;
};

inline void expectReplies(const QList<ReplyRow> &rows)
{
    for (const ReplyRow &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual.toStdString(), row.expected.toStdString());
    }
}
