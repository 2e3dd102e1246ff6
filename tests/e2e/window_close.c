/* Asks a top-level window to close, as a window manager does when the
 * window's close button is pressed:
 *   corvella-window-close <window id>
 * There is no window manager under the test server to do it. A window that
 * does not take the request is an error, where a window manager would kill
 * its program instead. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int takes_delete_requests(Display *display, Window window, Atom delete_window) {
  Atom *protocols = NULL;
  int count = 0, found = 0;
  if (!XGetWMProtocols(display, window, &protocols, &count)) return 0;
  for (int i = 0; i < count; i++) found |= protocols[i] == delete_window;
  XFree(protocols);
  return found;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <window id>\n", argv[0]);
    return 2;
  }
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  const Window window = (Window)strtoul(argv[1], NULL, 0);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!takes_delete_requests(display, window, delete_window)) {
    fprintf(stderr, "window %s does not take WM_DELETE_WINDOW\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  XEvent event = {0};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)delete_window;
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return sent ? 0 : 1;
}
