#pragma once

#include <QString>

// A work-app connector as the server lists it.
struct Connector {
    // The server's identifier of the work app, used in request paths and the sign-in return.
    QString slug;
    QString name;
    // The heading the connector is listed under.
    QString group{};
    // Its actions touch money or infrastructure, so every one asks first.
    bool sensitive = false;
    // The service's credentials are not registered yet: it needs setting up, not connecting.
    bool needsOwnCredentials = false;
    // The user's account is linked.
    bool connected = false;
    // The server's status text.
    QString status{};

    bool operator==(const Connector &) const = default;
};
