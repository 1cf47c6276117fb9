#pragma once

#include <QByteArray>

// The URL scheme our web views load their pages from, served from memory.
namespace WebSchemes {

inline constexpr char pageScheme[] = "vantry-page";

// Runs as the web library loads, before any web engine object exists.
void registerSchemes();

} // namespace WebSchemes
