#pragma once

#include <QByteArray>
#include <QTemporaryDir>

// A home of the benchmark's own: the store looks for a legacy history file in Application
// Support and the defaults go to the config folder, so neither may be the real home's.
inline void useHome(const QTemporaryDir &home)
{
    const QByteArray path = home.path().toLocal8Bit();
    qputenv("HOME", path);
    qputenv("XDG_DATA_HOME", path + "/data");
    qputenv("XDG_CONFIG_HOME", path + "/config");
}
