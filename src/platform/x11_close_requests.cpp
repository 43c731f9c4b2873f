/*
 * Keeps a single watch in the file-wide gWatch. WatchCloseRequests installs an emission hook on
 * GtkWidget's delete-event, which sees every widget's emission and calls the handler only for the
 * watched toplevel. StopWatchingCloseRequests removes the hook and resets gWatch.
 */
#include "platform/x11_close_requests.h"

#include <gtk/gtk.h>

namespace platform {
namespace {

struct Watch {
    GtkWidget* toplevel = nullptr;
    CloseRequestHandler handler = nullptr;
    void* data = nullptr;
    guint signal = 0;
    gulong hook = 0;
} gWatch;

// Runs as the request's signal starts, before any handler connected to it.
gboolean OnDeleteEvent(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count > 0 && g_value_get_object(&values[0]) == gWatch.toplevel)
        gWatch.handler(gWatch.data);
    return TRUE;  // stays for the next request
}

}  // namespace

void WatchCloseRequests(void* toplevel, CloseRequestHandler handler, void* data) {
    // A set handler marks a watch already in place, so a second call is ignored rather than
    // replacing it.
    if (gWatch.handler || !toplevel)
        return;
    gWatch.toplevel = static_cast<GtkWidget*>(toplevel);
    gWatch.handler = handler;
    gWatch.data = data;
    gWatch.signal = g_signal_lookup("delete-event", GTK_TYPE_WIDGET);
    gWatch.hook = g_signal_add_emission_hook(gWatch.signal, 0, OnDeleteEvent, nullptr, nullptr);
}

void StopWatchingCloseRequests(void* toplevel) {
    if (!gWatch.handler || gWatch.toplevel != toplevel)
        return;
    g_signal_remove_emission_hook(gWatch.signal, gWatch.hook);
    gWatch = {};
}

}  // namespace platform
