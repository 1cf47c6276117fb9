#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

// A plain connection to a store's database file, outside every context of the application: it
// stands in for another process, or looks at the rows as they lie on disk.
class SideConnection
{
public:
    // `foreignKeys` as on every connection of the application; off to plant rows it would refuse.
    SideConnection(QString path, QString name, bool foreignKeys)
        : m_path(std::move(path))
        , m_name(std::move(name))
        , m_foreignKeys(foreignKeys)
    {
    }
    ~SideConnection() { close(); }
    SideConnection(const SideConnection &) = delete;
    SideConnection &operator=(const SideConnection &) = delete;

    QSqlDatabase database()
    {
        if (!QSqlDatabase::contains(m_name)) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(m_path);
            db.open();
            if (m_foreignKeys)
                QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        }
        return QSqlDatabase::database(m_name);
    }

    // Runs a statement; fails the test on an error.
    void sql(const QString &statement)
    {
        QSqlQuery query(database());
        ASSERT_TRUE(query.exec(statement)) << statement.toStdString();
    }

    qint64 count(const QString &table)
    {
        QSqlQuery query(database());
        query.exec(QStringLiteral("SELECT count(*) FROM ") + table);
        return query.next() ? query.value(0).toLongLong() : -1;
    }

    void close()
    {
        if (QSqlDatabase::contains(m_name)) {
            QSqlDatabase::database(m_name).close();
            QSqlDatabase::removeDatabase(m_name);
        }
    }

private:
    QString m_path;
    QString m_name;
    bool m_foreignKeys;
};
