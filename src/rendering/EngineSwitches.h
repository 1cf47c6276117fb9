#pragma once

#include <QByteArray>

// Chromium switches every web view of the application runs with.
namespace EngineSwitches {

// No page of ours needs the network, and the request blocker sees only a page's loads. What it
// does not see is shut here, for every frame of every page:
// - Peer connections send nothing: with no proxy (our profiles have none) WebRTC may use no UDP
//   at all, so no page can reach a STUN or TURN server over it.
inline constexpr char noWebRtcUdp[] = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
// - No host name resolves and no address is reached: the engine's resolver answers "not found"
//   for every host, address literals included, so a TURN relay over TCP or TLS connects nowhere.
inline constexpr char noHostResolves[] = "--host-resolver-rules=\"MAP * ~NOTFOUND\"";
// - WebTransport, whose datagrams go out beside every request, is not there at all.
inline constexpr char noWebTransport[] = "--disable-blink-features=WebTransport";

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

// `flags` with `flag` added, unless it is there already. Flags are separated by spaces, and a
// value in double quotes may hold spaces of its own.
[[nodiscard]] QByteArray withFlag(QByteArray flags, const QByteArray &flag);

} // namespace EngineSwitches
