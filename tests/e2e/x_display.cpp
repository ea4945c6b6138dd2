/*
 * Looks at and operates an X display from outside the application, through Xlib and the XTest
 * extension. Windows are found by process and title, and their ids then go to the calls that
 * measure, picture, resize, focus or close them. Pointer and keyboard input names no window: it
 * lands where the pointer or the focus is, so those have to be placed first. Most input calls end
 * in XSync, so the server has processed them on return, though the application may not have
 * reacted yet.
 */
#include "e2e/x_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace e2e {
namespace {

std::optional<long> window_pid(Display* display, Window window) {
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) != Success ||
        !data)
        return std::nullopt;
    // Xlib hands out 32-bit properties as an array of longs, whatever the size of a long. A
    // property without exactly one value gives -1, which matches no process.
    long pid = count == 1 ? long(*reinterpret_cast<unsigned long*>(data)) : -1;
    XFree(data);
    return pid;
}

// The handler that was there before on_error; Xlib keeps one for the whole process, not one for
// each display.
XErrorHandler fatal_errors = nullptr;

// Windows come and go while the tests look at them: a request about one that
// has just gone fails that request only. Every other error stays fatal.
int on_error(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    return fatal_errors ? fatal_errors(display, error) : 0;
}

}  // namespace

XDisplay::XDisplay(std::string const& name) : display_(XOpenDisplay(name.c_str())) {
    if (!display_) throw std::runtime_error("cannot open display " + name);
    XErrorHandler previous = XSetErrorHandler(on_error);
    // A second XDisplay gets on_error itself back as the previous handler; storing that would make
    // on_error call itself without end.
    if (previous != on_error) fatal_errors = previous;
}

XDisplay::~XDisplay() {
    if (display_) XCloseDisplay(display_);
}

std::optional<unsigned long> XDisplay::find_window(pid_t pid, std::string const& title) {
    auto windows = find_windows(pid, title);
    if (windows.empty()) return std::nullopt;
    return windows.front();
}

// Looks only at direct children of the root window and wants the exact title. XQueryTree lists
// them from the bottom of the stack up, so find_window returns the lowest match.
std::vector<unsigned long> XDisplay::find_windows(pid_t pid, std::string const& title) {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return {};
    std::vector<unsigned long> found;
    for (unsigned int i = 0; i < count; ++i) {
        if (window_pid(display_, children[i]) != long(pid)) continue;
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
            if (title == name) found.push_back(children[i]);
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

bool XDisplay::viewable(unsigned long window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    // Viewable means that the window and all its ancestors are mapped; one covered by others still
    // counts.
    return attributes.map_state == IsViewable;
}

std::pair<int, int> XDisplay::position(unsigned long window) {
    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's own corner to the root gives screen coordinates even when the
    // window lies inside another.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

void XDisplay::resize(unsigned long window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
    XSync(display_, False);
}

// The rectangle has to lie inside a viewable window: otherwise the server reports BadMatch, which
// on_error passes on to the earlier handler.
std::optional<XDisplay::Grab> XDisplay::grab(unsigned long window, int x, int y, int width, int height) {
    XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned int>(width),
                              static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Grab grab{.width = width, .height = height, .pixels = {}};
    grab.pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Rows of 32-bit pixels are read as they lie; XGetPixel, one call a pixel,
    // is too slow to look often at a busy display.
    bool const plain_rows = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            std::uint32_t pixel = 0;
            if (plain_rows)
                std::memcpy(&pixel, image->data + row * image->bytes_per_line + column * 4, sizeof pixel);
            else
                pixel = static_cast<std::uint32_t>(XGetPixel(image, column, row));
            // Drops the top byte, which holds no colour, and leaves red, green and blue from high
            // to low as shade() reads them.
            grab.pixels.push_back(pixel & 0xffffff);
        }
    XDestroyImage(image);
    return grab;
}

// Mean brightness, 0 to 255, and its standard deviation over the part of the rectangle inside the
// picture. Half black and half white gives a mean of 127.5 and a spread of sqrt(32512.5 -
// 16256.25) = 127.5; one flat colour gives a spread of about 0.
XDisplay::Grab::Shade XDisplay::Grab::shade(int x, int y, int part_width, int part_height) const {
    double sum = 0, squares = 0;
    long count = 0;
    // Every other pixel of every other row tells as much, in a quarter of the time.
    for (int row = std::max(0, y); row < std::min(height, y + part_height); row += 2)
        for (int column = std::max(0, x); column < std::min(width, x + part_width); column += 2) {
            auto pixel = pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(column)];
            double value =
                0.3 * double((pixel >> 16) & 255) + 0.59 * double((pixel >> 8) & 255) + 0.11 * double(pixel & 255);
            sum += value;
            squares += value * value;
            ++count;
        }
    // A rectangle wholly outside the picture has no samples to divide by.
    if (count == 0) return {};
    double mean = sum / double(count);
    // Rounding can push the variance of a flat area just below zero, where the square root would
    // be NaN.
    return {.mean = mean, .spread = std::sqrt(std::max(0.0, squares / double(count) - mean * mean))};
}

// Asks as a window manager's close button does, so the application decides what happens. The flush
// sends the message without waiting for any effect.
void XDisplay::request_close(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XDisplay::focus(unsigned long window) {
    XRaiseWindow(display_, window);
    // The window has to be viewable by now, or the server answers with BadMatch.
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

void XDisplay::press_key(std::string const& keysym, std::vector<std::string> const& held) {
    auto key_code = [&](std::string const& name) {
        KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name.c_str()));
        if (code == 0) throw std::runtime_error("no key on this display for " + name);
        return code;
    };
    std::vector<KeyCode> holding;
    // Every name is resolved before the first key goes down, so an unknown one throws without
    // leaving a key held.
    for (auto const& name : held) holding.push_back(key_code(name));
    KeyCode code = key_code(keysym);
    for (auto held_code : holding) XTestFakeKeyEvent(display_, held_code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    // Releases in reverse order: with Control_L and Shift_L held, Shift_L comes up first. Shift is
    // never added by itself, so "A" presses the same key as "a".
    for (auto it = holding.rbegin(); it != holding.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    XSync(display_, False);
}

void XDisplay::move_pointer(int x, int y) {
    // Screen coordinates, so a point in a window needs its position() added; -1 means the screen
    // the pointer is on.
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
}

void XDisplay::button(bool down) {
    // The button stays down until a call with false, so moves in between make a drag.
    XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
    XSync(display_, False);
}

void XDisplay::secondary_click() {
    XTestFakeButtonEvent(display_, 3, True, CurrentTime);
    XTestFakeButtonEvent(display_, 3, False, CurrentTime);
    XSync(display_, False);
}

}  // namespace e2e
