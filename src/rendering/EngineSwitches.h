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

// Every site has a renderer process of its own, and a preview's page, which runs what a model
// wrote, is a site of its own, so no preview shares a renderer with another page. The pages of
// one kind that run only our bundled script (formulas and tables, diagrams) are one site per kind,
// each page still with an origin of its own, so a reply with many of them shares a small pool.
inline constexpr int rendererPoolSize = 4;
inline constexpr char rendererLimit[] = "--renderer-process-limit=4";
inline constexpr char sitePerProcess[] = "--site-per-process";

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
