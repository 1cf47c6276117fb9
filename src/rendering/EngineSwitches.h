#pragma once

#include <QByteArray>

// Chromium switches every web view of the application runs with.
namespace EngineSwitches {

// Peer connections send nothing: with no proxy (our profiles have none) WebRTC may use no UDP at
// all, so no page, in any frame, can reach a STUN or TURN server over it.
inline constexpr char noWebRtcUdp[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

// Adds the switches to QTWEBENGINE_CHROMIUM_FLAGS, keeping what is there. Must run before
// QtWebEngine starts.
void apply();

// `flags` with `flag` added, unless it is there already.
[[nodiscard]] QByteArray withFlag(QByteArray flags, const QByteArray &flag);

} // namespace EngineSwitches
