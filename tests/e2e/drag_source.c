/* A window that offers one file for dragging, as a file manager does: the
 * end-to-end tests drag from it onto the program's windows with xdotool.
 *   corvella-drag-source <file> <x> <y> [<more files>...]
 * Prints "ready" once the window is on screen, "accepted" when a window
 * under the pointer takes the drag, and "ended" when the drag is over (after
 * the window it was dropped on has said it is done with it). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static gchar **file_uris;

static void on_drag_data_get(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data, guint info,
                             guint time, gpointer user_data) {
  (void)widget, (void)context, (void)info, (void)time, (void)user_data;
  gtk_selection_data_set_uris(data, file_uris);
}

/* Says when the window under the pointer has taken the drag, so the test
 * lets go only then. */
static void on_action_changed(GdkDragContext *context, GdkDragAction action, gpointer user_data) {
  (void)context, (void)user_data;
  if (action != 0) {
    printf("accepted\n");
    fflush(stdout);
  }
}

static void on_drag_begin(GtkWidget *widget, GdkDragContext *context, gpointer user_data) {
  (void)widget, (void)user_data;
  g_signal_connect(context, "action-changed", G_CALLBACK(on_action_changed), NULL);
}

static void on_drag_end(GtkWidget *widget, GdkDragContext *context, gpointer user_data) {
  (void)widget, (void)context, (void)user_data;
  printf("ended\n");
  fflush(stdout);
}

static gboolean on_mapped(GtkWidget *widget, GdkEvent *event, gpointer user_data) {
  (void)widget, (void)event, (void)user_data;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char **argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc < 4) {
    fprintf(stderr, "usage: corvella-drag-source <file> <x> <y> [<more files>...]\n");
    return 2;
  }
  file_uris = g_new0(gchar *, (gsize)argc - 2);
  for (int i = 0, arg = 1; arg < argc; ++arg) {
    if (arg == 2 || arg == 3) continue;
    GFile *file = g_file_new_for_path(argv[arg]);
    file_uris[i++] = g_file_get_uri(file);
    g_object_unref(file);
  }

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "corvella-drag-source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget *area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
  g_signal_connect(area, "drag-begin", G_CALLBACK(on_drag_begin), NULL);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(file_uris);
  return 0;
}
