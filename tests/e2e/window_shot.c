/* Saves a rectangle of the X screen as a PNG, as it is shown:
 *   corvella-window-shot <file.png> <x> <y> <width> <height>
 * The end-to-end tests take their pictures of a window this way rather than
 * through the web view, whose snapshot of a page drawn without GPU
 * acceleration can wait for a frame that never comes. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: %s <file.png> <x> <y> <width> <height>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GdkWindow *root = gdk_get_default_root_window();
  int x = atoi(argv[2]), y = atoi(argv[3]), width = atoi(argv[4]), height = atoi(argv[5]);
  /* Only the part of the rectangle that lies on the screen can be read. */
  const int screen_width = gdk_window_get_width(root), screen_height = gdk_window_get_height(root);
  if (x < 0) width += x, x = 0;
  if (y < 0) height += y, y = 0;
  if (x + width > screen_width) width = screen_width - x;
  if (y + height > screen_height) height = screen_height - y;
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "the rectangle lies off the screen\n");
    return 1;
  }
  GdkPixbuf *picture = gdk_pixbuf_get_from_window(root, x, y, width, height);
  GError *error = NULL;
  if (!picture || !gdk_pixbuf_save(picture, argv[1], "png", &error, NULL)) {
    fprintf(stderr, "could not save %s: %s\n", argv[1], error ? error->message : "no picture");
    return 1;
  }
  g_object_unref(picture);
  return 0;
}
