#pragma once

#include <QByteArray>

// Chromium switches every web view of the application runs with.
namespace EngineSwitches {

// Peer connections send nothing: with no proxy (our profiles have none) WebRTC may use no UDP at
// all, so no page, in any frame, can reach a STUN or TURN server over it.
inline constexpr char noWebRtcUdp[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

// A reply with many formulas, tables and diagrams runs its pages in a small fixed pool of renderer
// processes instead of one each. Chromium gives every site a process of its own while site
// isolation is on, whatever the limit, so it is turned off: each page keeps its own origin (a
// host of its own on the page scheme), so the same-origin policy still keeps one page from
// reading another, and its profile's request blocker and policy still hold. What is given up is
// the process wall between our own pages, which run nothing from the network.
inline constexpr int rendererPoolSize = 4;
inline constexpr char rendererLimit[] = "--renderer-process-limit=4";
inline constexpr char noSiteIsolation[] = "--disable-site-isolation-trials";

// Each page of the pool costs its renderer a script context: the script engine favours size over
// speed (a smaller young generation, code let go sooner), which changes nothing a page shows.
inline constexpr char smallScriptHeaps[] = "--js-flags=--optimize-for-size";

// Adds the switches to QTWEBENGINE_CHROMIUM_FLAGS, keeping what is there. Must run before
// QtWebEngine starts.
void apply();

// `flags` with `flag` added, unless it is there already.
[[nodiscard]] QByteArray withFlag(QByteArray flags, const QByteArray &flag);

} // namespace EngineSwitches
