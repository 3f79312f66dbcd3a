// Sockets and servers for game code: the socket table (1024 entries, each a
// socket or a server), the per-frame network step that polls connects,
// servers and sockets and raises the networking event (other event 68) with
// async_load describing what happened, the handshake, WebSocket and reliable
// UDP on top, and the network_* built-ins.
//
// A peer that breaks a wire format or a size limit (a length past
// kNetMaxMessage, an upgrade request that is not one, a flood of bytes that
// never make a message) has its socket closed; the rest keeps running.
#pragma once

#include <cstdint>
#include <string>

constexpr int kNetMaxSockets = 1024;
constexpr int kNetMaxClients = 1014;
constexpr int ev_networking = 68;

// Registers the "Networking" family (and frees every table entry).
void Net_RegisterBuiltins();
// The frame's network step.
void Net_Process();
// Every server's accept and read loop (also while a blocking handshake waits).
void Net_ProcessServers();
// Closes every socket and server (game end, tests).
void Net_Shutdown();
void Net_DestroySlot(int id);

// Sees every networking event's async_load map as it is raised (tests).
using NetEventObserver = void (*)(int mapId, void* user);
void Net_SetEventObserver(NetEventObserver observer, void* user);
// The local port of an entry's socket (a server's port 0 asks the system for one).
int Net_LocalPortOf(int id);
// Counts for tests: entries in use, and a server's clients.
int Net_SlotsInUse();
int Net_ServerClientCount(int id);
