#pragma once

// What the chat view model asks its window to show.
enum class CodeUIRequest { Settings, Connectors, SignIn, SignOut };
