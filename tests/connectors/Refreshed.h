#pragma once

#include "connectors/ConnectorRegistry.h"
#include "support/Await.h"

#include <QList>

#include <gtest/gtest.h>

// Runs one refresh to its end and returns each value the loading flag took meanwhile; the flag
// must be up as soon as the refresh has started.
inline QList<bool> refreshed(ConnectorRegistry &registry)
{
    QList<bool> loading;
    const auto watch = QObject::connect(&registry, &ConnectorRegistry::isLoadingChanged, &registry,
                                        [&] { loading.append(registry.isLoading()); });
    auto refreshing = registry.refresh();
    EXPECT_TRUE(registry.isLoading());
    EXPECT_TRUE(testsupport::awaitTask(std::move(refreshing)).finished);
    QObject::disconnect(watch);
    return loading;
}
