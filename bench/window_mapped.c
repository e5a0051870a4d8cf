/* Tells when a program first shows a window: connects to the X display, prints "ready", then
 * prints the wall-clock time (milliseconds since the epoch, as Date.now() gives it) at which
 * the first top-level window (not an override-redirect one such as a menu) is mapped, and
 * exits. Without a window manager top-level windows are children of the root window.
 *   window_mapped */
#include <X11/Xlib.h>
#include <stdio.h>
#include <time.h>

int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "window_mapped: no X display\n");
    return 2;
  }
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify || e.xmap.override_redirect) continue;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    printf("%.3f\n", now.tv_sec * 1e3 + now.tv_nsec / 1e6);
    fflush(stdout);
    XCloseDisplay(d);
    return 0;
  }
}
