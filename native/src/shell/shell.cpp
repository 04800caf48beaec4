#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>

namespace velmora::shell {

void run(Startup startup) {
    if (!gtk_init_check(&startup.argc, &startup.argv)) throw std::runtime_error("cannot open the display");
    startup.setup_hook();
    const WindowConfig& config = startup.context.main_window;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(config.width), static_cast<int>(config.height));
    gtk_container_add(GTK_CONTAINER(window), webkit_web_view_new());
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}

}  // namespace velmora::shell
