/*
 * Looks at the X server's windows by walking the tree down from the root and comparing each
 * _NET_WM_NAME with the wanted title, then reads position, allowed actions or hints of a window
 * found. The queries here wait for their reply at once, and the reply is freed when its holder
 * goes out of scope. Windows can vanish between two queries, so a missing reply gives an empty
 * result rather than an error. FocusElsewhere alone changes state: it moves the focus and waits
 * for Qt to notice.
 */
#include "tests/support/XWindows.h"

#include "desktop/X11.h"
#include "tests/support/Gui.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

xcb_atom_t Atom(const char* Name) {
  xcb_connection_t* C = X11Connection();
  // The 0 asks the server to create the atom if it does not exist yet, so 0 is returned only when
  // no reply comes.
  const TXReply<xcb_intern_atom_reply_t> R(xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, strlen(Name), Name), nullptr),
                                           &free);
  return R ? R->atom : 0;
}

QString Title(xcb_window_t W) {
  xcb_connection_t* C = X11Connection();
  // The length is counted in units of 4 bytes, so 1024 reads at most 4096 bytes of title.
  const TXReply<xcb_get_property_reply_t> R(
      xcb_get_property_reply(C, xcb_get_property(C, 0, W, Atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                             nullptr),
      &free);
  if (!R || xcb_get_property_value_length(R.get()) == 0) return {};
  return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(R.get())),
                           xcb_get_property_value_length(R.get()));
}

QString AtomName(xcb_atom_t A) {
  xcb_connection_t* C = X11Connection();
  const TXReply<xcb_get_atom_name_reply_t> R(xcb_get_atom_name_reply(C, xcb_get_atom_name(C, A), nullptr), &free);
  if (!R) return {};
  return QString::fromLatin1(xcb_get_atom_name_name(R.get()), xcb_get_atom_name_name_length(R.get()));
}

// Viewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped one does not count.
bool Viewable(xcb_window_t W) {
  xcb_connection_t* C = X11Connection();
  const TXReply<xcb_get_window_attributes_reply_t> R(
      xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, W), nullptr), &free);
  return R && R->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Every viewable window titled Wanted under Parent, found depth first; stops at Limit.
void Collect(xcb_window_t Parent, const QString& Wanted, std::vector<xcb_window_t>& Found, size_t Limit) {
  xcb_connection_t* C = X11Connection();
  const TXReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, xcb_query_tree(C, Parent), nullptr), &free);
  if (!Tree) return;
  const xcb_window_t* Children = xcb_query_tree_children(Tree.get());
  for (int I = 0; I < xcb_query_tree_children_length(Tree.get()) && Found.size() < Limit; ++I) {
    // A match does not end the descent: its own children are searched too, so a titled window
    // inside another of the same title counts as two.
    if (Title(Children[I]) == Wanted && Viewable(Children[I])) Found.push_back(Children[I]);
    Collect(Children[I], Wanted, Found, Limit);
  }
}

// Unlike Collect, returns at the first match, the parent before its children. Siblings come in
// stacking order from the bottom, so of two equal titles under one parent the lower window wins.
xcb_window_t Search(xcb_window_t Parent, const QString& Wanted) {
  xcb_connection_t* C = X11Connection();
  const TXReply<xcb_query_tree_reply_t> Tree(xcb_query_tree_reply(C, xcb_query_tree(C, Parent), nullptr), &free);
  if (!Tree) return 0;
  const xcb_window_t* Children = xcb_query_tree_children(Tree.get());
  for (int I = 0; I < xcb_query_tree_children_length(Tree.get()); ++I) {
    if (Title(Children[I]) == Wanted && Viewable(Children[I])) return Children[I];
    if (const xcb_window_t Found = Search(Children[I], Wanted)) return Found;
  }
  return 0;
}

}  // namespace

TXWindow FindXWindow(const QString& Wanted) {
  xcb_connection_t* C = X11Connection();
  const xcb_window_t Root = X11Root(C);
  const xcb_window_t W = Search(Root, Wanted);
  if (!W) return {};
  const TXReply<xcb_get_geometry_reply_t> G(xcb_get_geometry_reply(C, xcb_get_geometry(C, W), nullptr), &free);
  // The geometry's position is relative to the parent, which may be the window manager's frame, so
  // the client's corner is translated to the root: at (4, 24) in a borderless frame at (100, 50)
  // it becomes (104, 74).
  const TXReply<xcb_translate_coordinates_reply_t> T(
      xcb_translate_coordinates_reply(C, xcb_translate_coordinates(C, W, Root, 0, 0), nullptr), &free);
  if (!G || !T) return {};
  return {W, QRect(T->dst_x, T->dst_y, G->width, G->height)};
}

int CountXWindows(const QString& Wanted) {
  std::vector<xcb_window_t> Found;
  // The count stops at 100.
  Collect(X11Root(X11Connection()), Wanted, Found, 100);
  return int(Found.size());
}

TXWindow WaitForXWindow(const QString& Wanted, int TimeoutMs) {
  TXWindow Found;
  // Each check stores its search in Found, so what is returned is the last result, empty if no
  // window turned up in time.
  WaitUntil([&] { return bool(Found = FindXWindow(Wanted)); }, TimeoutMs);
  return Found;
}

QString ActiveXWindowTitle() {
  xcb_connection_t* C = X11Connection();
  const TXReply<xcb_get_property_reply_t> R(
      xcb_get_property_reply(C, xcb_get_property(C, 0, X11Root(C), Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
                             nullptr),
      &free);
  // A window id takes 4 bytes, so a shorter value holds none. An id of 0 has no title to read and
  // gives an empty string as well.
  if (!R || xcb_get_property_value_length(R.get()) < 4) return {};
  return Title(*static_cast<const xcb_window_t*>(xcb_get_property_value(R.get())));
}

QStringList AllowedActions(const TXWindow& Window) {
  xcb_connection_t* C = X11Connection();
  const TXReply<xcb_get_property_reply_t> R(
      xcb_get_property_reply(
          C, xcb_get_property(C, 0, Window.Id, Atom("_NET_WM_ALLOWED_ACTIONS"), XCB_ATOM_ATOM, 0, 64), nullptr),
      &free);
  QStringList Names;
  if (!R) return Names;
  const auto* Atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(R.get()));
  // The length is in bytes and an atom takes 4: a value of 12 bytes gives three names.
  for (int I = 0; I < xcb_get_property_value_length(R.get()) / 4; ++I) Names << AtomName(Atoms[I]);
  Names.sort();
  return Names;
}

std::uint32_t MotifFunctions(const TXWindow& Window) {
  xcb_connection_t* C = X11Connection();
  const xcb_atom_t Hints = Atom("_MOTIF_WM_HINTS");
  const TXReply<xcb_get_property_reply_t> R(
      xcb_get_property_reply(C, xcb_get_property(C, 0, Window.Id, Hints, Hints, 0, 5), nullptr), &free);
  constexpr std::uint32_t FunctionsGiven = 1, AllFunctions = 1;
  // The flags come first and the functions second, so 8 bytes are needed. Flags 3 with functions 4
  // give 4; flags 2 leave the functions unset and give 1.
  if (!R || xcb_get_property_value_length(R.get()) < 8) return AllFunctions;
  const auto* Values = static_cast<const std::uint32_t*>(xcb_get_property_value(R.get()));
  return (Values[0] & FunctionsGiven) ? Values[1] : AllFunctions;
}

void FocusElsewhere() {
  xcb_connection_t* C = X11Connection();
  // The first constant only says where focus would revert to; the focus itself goes to no window,
  // so key presses are dropped until it is set again.
  xcb_set_input_focus(C, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_NONE, XCB_CURRENT_TIME);
  // The server now ignores a focus request stamped before this moment, and Qt stamps its own with the
  // time of the last event it saw: a property changed on one of its windows shows it the time now, as
  // the user's next click elsewhere would.
  for (const QWindow* W : QGuiApplication::topLevelWindows())
    if (W->isVisible()) {
      // The value does not matter: writing the property, even unchanged, makes the server send an
      // event carrying its time.
      const std::uint32_t Tick = 1;
      xcb_change_property(C, XCB_PROP_MODE_REPLACE, xcb_window_t(W->winId()), Atom("_ZQT_TEST_CLOCK"),
                          XCB_ATOM_CARDINAL, 32, 1, &Tick);
      break;
    }
  // xcb may still hold the property change in its buffer, and the wait below depends on the server
  // having it.
  xcb_flush(C);
  WaitUntil([] { return QGuiApplication::focusWindow() == nullptr; }, 3000);
  QTest::qWait(50);  // the property's event too
}
