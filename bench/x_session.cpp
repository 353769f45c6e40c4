#include "x_session.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <set>

namespace catdeck::bench {

struct XSession::State {
  Display* display = nullptr;
  Window root = 0;
  int damageEvent = 0;
  std::set<Window> created;  // new top-level windows, each with a damage watch
  std::set<Damage> damages;
};

XSession::XSession() : x_(std::make_unique<State>()) {
  x_->display = XOpenDisplay(nullptr);
  if (!x_->display) {
    error_ = "cannot open the X display (DISPLAY unset or no server)";
    return;
  }
  int damageError = 0, major = 0, minor = 0, xtestEvent = 0, xtestError = 0;
  if (!XDamageQueryExtension(x_->display, &x_->damageEvent, &damageError)) {
    error_ = "the X server has no DAMAGE extension";
    return;
  }
  if (!XTestQueryExtension(x_->display, &xtestEvent, &xtestError, &major, &minor)) {
    error_ = "the X server has no XTEST extension";
    return;
  }
  x_->root = DefaultRootWindow(x_->display);
  XSelectInput(x_->display, x_->root, SubstructureNotifyMask);
  XSync(x_->display, False);
  ok_ = true;
}

XSession::~XSession() {
  if (!x_->display) return;
  forget();
  XCloseDisplay(x_->display);
}

void XSession::forget() {
  // Windows that are gone took their damage watch with them, so the server may refuse some of
  // these; that is expected and ignored.
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (Damage damage : x_->damages) XDamageDestroy(x_->display, damage);
  x_->damages.clear();
  x_->created.clear();
  XSync(x_->display, False);
  XSetErrorHandler(previous);
  while (XPending(x_->display) > 0) {
    XEvent event;
    XNextEvent(x_->display, &event);
  }
}

XSession::Appearance XSession::waitForNewWindow(Clock::time_point since, int timeoutMs) {
  Appearance seen;
  const auto deadline = since + std::chrono::milliseconds(timeoutMs);
  auto msSince = [since] {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
  };
  while (seen.paintedMs < 0) {
    if (XPending(x_->display) == 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd pfd{ConnectionNumber(x_->display), POLLIN, 0};
      ::poll(&pfd, 1, static_cast<int>(left));
      continue;
    }
    XEvent event;
    XNextEvent(x_->display, &event);
    if (event.type == CreateNotify && event.xcreatewindow.parent == x_->root &&
        !event.xcreatewindow.override_redirect) {
      const Window window = event.xcreatewindow.window;
      x_->created.insert(window);
      x_->damages.insert(XDamageCreate(x_->display, window, XDamageReportNonEmpty));
      XFlush(x_->display);
    } else if (event.type == MapNotify && seen.window == 0 &&
               x_->created.count(event.xmap.window)) {
      seen.window = event.xmap.window;
      seen.mappedMs = msSince();
    } else if (event.type == x_->damageEvent + XDamageNotify) {
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (notify.drawable == seen.window && seen.window != 0) seen.paintedMs = msSince();
    }
  }
  return seen;
}

bool XSession::size(unsigned long window, int* width, int* height) const {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(x_->display, window, &attributes)) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

void XSession::moveTo(unsigned long window, int x, int y) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(x_->display, window, x_->root, x, y, &rootX, &rootY, &child);
  XTestFakeMotionEvent(x_->display, -1, rootX, rootY, CurrentTime);
  XFlush(x_->display);
}

void XSession::press() {
  XTestFakeButtonEvent(x_->display, Button1, True, CurrentTime);
  XFlush(x_->display);
}

void XSession::release() {
  XTestFakeButtonEvent(x_->display, Button1, False, CurrentTime);
  XFlush(x_->display);
}

void XSession::click(unsigned long window, int x, int y) {
  moveTo(window, x, y);
  press();
  release();
}

void XSession::type(std::string_view text) {
  const KeyCode shift = XKeysymToKeycode(x_->display, XK_Shift_L);
  for (const char c : text) {
    // Printable ASCII characters are their own keysyms.
    const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(x_->display, symbol);
    if (code == 0) continue;
    const bool shifted = XkbKeycodeToKeysym(x_->display, code, 0, 0) != symbol;
    if (shifted) XTestFakeKeyEvent(x_->display, shift, True, CurrentTime);
    XTestFakeKeyEvent(x_->display, code, True, CurrentTime);
    XTestFakeKeyEvent(x_->display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(x_->display, shift, False, CurrentTime);
  }
  XFlush(x_->display);
}

}  // namespace catdeck::bench
