#include "e2e/system_tray.hpp"

#include <X11/Xlib.h>

#include <stdexcept>
#include <thread>

namespace e2e {
namespace {

constexpr long request_dock = 0;

}  // namespace

SystemTray::SystemTray(std::string const& display_name) : display_(XOpenDisplay(display_name.c_str())) {
    if (!display_) throw std::runtime_error("cannot open display " + display_name);
    int screen = DefaultScreen(display_);
    Window root = RootWindow(display_, screen);
    window_ = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
    Atom selection = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    XSetSelectionOwner(display_, selection, window_, CurrentTime);
    if (XGetSelectionOwner(display_, selection) != window_) {
        XCloseDisplay(display_);
        throw std::runtime_error("another program holds the system tray of " + display_name);
    }
    // Icons that were waiting for a tray learn of this one from the announcement.
    XEvent announcement{};
    announcement.xclient.type = ClientMessage;
    announcement.xclient.window = root;
    announcement.xclient.message_type = XInternAtom(display_, "MANAGER", False);
    announcement.xclient.format = 32;
    announcement.xclient.data.l[0] = CurrentTime;
    announcement.xclient.data.l[1] = long(selection);
    announcement.xclient.data.l[2] = long(window_);
    XSendEvent(display_, root, False, StructureNotifyMask, &announcement);
    XFlush(display_);
}

SystemTray::~SystemTray() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

std::optional<unsigned long> SystemTray::wait_for_icon(std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.window == window_ &&
                event.xclient.message_type == opcode_ && event.xclient.data.l[1] == request_dock)
                return static_cast<unsigned long>(event.xclient.data.l[2]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace e2e
