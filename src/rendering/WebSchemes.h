#pragma once

#include <QByteArray>

// The URL scheme our web views load their pages from, served from memory.
namespace WebSchemes {

inline constexpr char pageScheme[] = "vantry-page";

// Must run before the application object is created.
void registerSchemes();

} // namespace WebSchemes
