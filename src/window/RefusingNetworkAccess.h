#pragma once

#include <QQmlNetworkAccessManagerFactory>

// Gives the QML engine a network access manager that refuses every request: views show replies
// and names from outside, and nothing they draw may reach the network (an image in rich text, a
// remote source). Local and resource files do not go through it.
class RefusingNetworkAccess final : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override;
};
