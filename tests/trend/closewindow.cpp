// closewindow WINDOW: asks the X11 window WINDOW (decimal or 0x… id) to close as a window
// manager does for its close box: a WM_DELETE_WINDOW client message under WM_PROTOCOLS.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Asks the server for the number of a named atom, creating the atom if it does not exist, and
// waits for the reply. The reply is the caller's to free; a missing one gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

} // namespace

// Exits with 2 on wrong usage, 1 without a display or when the server rejects the event, and 0
// once it is accepted, which does not mean that the window has closed.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: closewindow WINDOW\n");
        return 2;
    }
    // Base 0 lets the prefix choose: "0x1a" and "26" are the same window.
    const xcb_window_t window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "closewindow: no X display\n");
        return 1;
    }
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent = xcb_send_event_checked(
        connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // Waits for the server's verdict, so the event has been handled before the connection closes.
    xcb_generic_error_t* error = xcb_request_check(connection, sent);
    const int code = error ? 1 : 0;
    if (error)
        std::fprintf(stderr, "closewindow: no window %s\n", argv[1]);
    std::free(error);
    xcb_disconnect(connection);
    return code;
}
