/* Acts as the user on an X display without a window manager:
 *   x_window_tool close TITLE   asks every top-level window titled TITLE (not a dialog) to close
 *   x_window_tool key KEYNAME   presses and releases a key in every open dialog window
 *                               ("ctrl+KEYNAME" with the Control key held)
 *   x_window_tool type TEXT     types TEXT (printable ASCII) into every open dialog window
 *   x_window_tool find-dialog - only looks for open dialog windows
 *   x_window_tool find TITLE    only looks for such windows
 *   x_window_tool count TITLE   prints how many there are (exits 0)
 * Exits 1 when no window matched. */
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int title_is(Display* d, Window w, const char* title) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = NULL;
  int same = 0;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
          Success &&
      data) {
    same = strcmp((const char*)data, title) == 0;
    XFree(data);
  }
  return same;
}

static int is_dialog(Display* d, Window w) {
  Window owner = 0;
  return XGetTransientForHint(d, w, &owner) && owner != 0;
}

static int is_mapped(Display* d, Window w) {
  XWindowAttributes a;
  memset(&a, 0, sizeof a);
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

/* Windows come and go while we look: a vanished one is simply skipped. */
static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

/* Presses and releases `sym` in `w`, with `state` (modifier masks) held; Shift is added when
 * the key's plain symbol is another one (an upper-case letter, most punctuation). */
static void press(Display* d, Window root, Window w, KeySym sym, unsigned int state) {
  KeyCode code = XKeysymToKeycode(d, sym);
  if (XkbKeycodeToKeysym(d, code, 0, 0) != sym) state |= ShiftMask;
  XKeyEvent e;
  memset(&e, 0, sizeof e);
  e.display = d;
  e.window = w;
  e.root = root;
  e.same_screen = True;
  e.keycode = code;
  e.state = state;
  e.type = KeyPress;
  XSendEvent(d, w, True, KeyPressMask, (XEvent*)&e);
  e.type = KeyRelease;
  XSendEvent(d, w, True, KeyReleaseMask, (XEvent*)&e);
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d), parent, *children = NULL;
  unsigned int count = 0;
  XQueryTree(d, root, &root, &parent, &children, &count);
  int matched = 0;
  for (unsigned int i = 0; i < count; ++i) {
    Window w = children[i];
    if (!is_mapped(d, w)) continue;
    if (strcmp(argv[1], "find-dialog") == 0) {
      matched += is_dialog(d, w);
    } else if (strcmp(argv[1], "key") == 0) {
      if (!is_dialog(d, w)) continue;
      const char* name = argv[2];
      unsigned int state = 0;
      if (strncmp(name, "ctrl+", 5) == 0) {
        state = ControlMask;
        name += 5;
      }
      press(d, root, w, XStringToKeysym(name), state);
      ++matched;
    } else if (strcmp(argv[1], "type") == 0) {
      if (!is_dialog(d, w)) continue;
      /* The keysyms of printable ASCII are the characters' own codes. */
      for (const char* c = argv[2]; *c; ++c) press(d, root, w, (KeySym)(unsigned char)*c, 0);
      ++matched;
    } else if (title_is(d, w, argv[2]) && !is_dialog(d, w)) {
      if (strcmp(argv[1], "close") == 0) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
      }
      ++matched;
    }
  }
  if (strcmp(argv[1], "count") == 0) {
    printf("%d\n", matched);
    matched = 1;
  }
  XFlush(d);
  XFree(children);
  XCloseDisplay(d);
  return matched ? 0 : 1;
}
