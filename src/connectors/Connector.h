#pragma once

#include <QString>

// A work-app connector as the server lists it.
struct Connector {
    QString slug;
    QString name;
    bool connected = false;

    bool operator==(const Connector &) const = default;
};
