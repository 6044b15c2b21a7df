#pragma once
// The X server behind the toolkit, for the few calls Qt has no word for (key grabs, mapping, the
// tests' input). Every function gives nothing where the program does not run on X11.
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

// A reply of the X server, freed with the C allocator as xcb asks.
template <class T>
using TXReply = std::unique_ptr<T, decltype(&free)>;

// Qt's own connection to the X server; null under another platform plugin.
inline xcb_connection_t* X11Connection() {
  const auto* App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return App ? App->connection() : nullptr;
}

inline xcb_window_t X11Root(xcb_connection_t* C) { return xcb_setup_roots_iterator(xcb_get_setup(C)).data->root; }

// The first key code that gives KeySym; 0 when no key does.
inline std::uint8_t X11KeyCode(xcb_connection_t* C, std::uint32_t KeySym) {
  const std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> Symbols(xcb_key_symbols_alloc(C),
                                                                                    &xcb_key_symbols_free);
  const TXReply<xcb_keycode_t> Codes(xcb_key_symbols_get_keycode(Symbols.get(), KeySym), &free);
  return Codes ? Codes.get()[0] : 0;
}
