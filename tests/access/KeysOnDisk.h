#pragma once

#include <QString>
#include <QStringList>

// Every key a test saves contains this text, so that a search of the disk can prove no key was
// written outside the key store.
inline constexpr char testKeyMarker[] = "vantrytestkey";

// The files below `folder` whose bytes contain the marker.
QStringList filesHoldingTestKeys(const QString &folder);
