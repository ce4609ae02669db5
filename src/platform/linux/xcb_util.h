// What every part of the back-end that talks to the X server shares: replies in an owning
// type, requests whose failure matters checked and turned into the program's error type in
// the server's own words, and atoms by name.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zin::linux {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
// A reply (or error) from libxcb, which the caller owns and must free().
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The server's error in words, naming the request that failed:
// "X11: BadAlloc (insufficient resources for operation) in CreatePixmap".
std::string errorText(const xcb_generic_error_t& error);

// The text of the last error a checked request met ("" while none has failed).
const std::string& lastX11Error();

// Waits for a checked request's outcome; when it failed, raises zin::Error with the
// server's text (also kept as the last error).
void check(xcb_connection_t* c, xcb_void_cookie_t cookie);
// The same without raising: false when the request failed.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie);

// The atom of a name, interned when the server does not know it yet.
xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name);

}  // namespace zin::linux
