// Starts a program and tells, in microseconds from just before its start, when its window
// was mapped and when its first frame reached the screen, as the X server itself saw them:
// the map from the server's MapNotify, the frame from the window's pixels, which stay the
// root window's until the program has painted. For bench/startup.sh, which times the
// program and a bare Qt window alike with it. Ends the program once it has painted.
// Usage: startup-watch TITLE-PREFIX PROGRAM [ARGUMENTS...]
// Prints "MAP-US FRAME-US"; status 1 when the program ended or took 30 s before its frame.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> Own(T* reply) {
    return Reply<T>(reply, &std::free);
}

long long MicrosecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

std::string Title(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                  xcb_atom_t type) {
    const auto reply = Own(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 256), nullptr));
    if (reply == nullptr || reply->format != 8) {
        return "";
    }
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const auto reply = Own(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

struct Rows {
    std::vector<std::uint8_t> pixels;
    bool ok = false;
};

// Rows of a window at the given heights, across the given width.
Rows ReadRows(xcb_connection_t* connection, xcb_drawable_t drawable, std::int16_t x, std::int16_t y,
              std::uint16_t width, const std::vector<std::int16_t>& heights) {
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const std::int16_t row : heights) {
        cookies.push_back(xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, x,
                                        static_cast<std::int16_t>(y + row), width, 1, ~0U));
    }
    Rows rows;
    rows.ok = true;
    for (const xcb_get_image_cookie_t cookie : cookies) {
        const auto reply = Own(xcb_get_image_reply(connection, cookie, nullptr));
        if (reply == nullptr) {
            rows.ok = false;
            continue;
        }
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        rows.pixels.insert(rows.pixels.end(), data, data + xcb_get_image_data_length(reply.get()));
    }
    return rows;
}

// A magenta no picture of the program has.
constexpr std::uint32_t Backdrop = 0xFF00FF;

// Painted once most of the sampled pixels are no longer the backdrop.
bool Painted(const Rows& now) {
    if (!now.ok || now.pixels.empty()) {
        return false;
    }
    std::size_t differing = 0;
    const std::size_t pixels = now.pixels.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint32_t pixel = 0;
        std::memcpy(&pixel, &now.pixels[i * 4], 4);
        differing += (pixel & 0xFFFFFF) != Backdrop ? 1 : 0;
    }
    return differing * 2 > pixels;
}

// The program goes with the watch, however the watch is ended.
volatile pid_t watched = 0;
extern "C" void EndWatched(int signalNumber) {
    if (watched > 0) {
        ::kill(watched, SIGKILL);
    }
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Asked to end first; a program that does not within two seconds (one run under strace) is
// killed.
void EndProgram(pid_t child) {
    ::kill(child, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (::waitpid(child, nullptr, WNOHANG) != child) {
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return;
        }
        ::usleep(1000);
    }
}

int Fail(pid_t child, const char* why) {
    std::fprintf(stderr, "startup-watch: %s\n", why);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup-watch TITLE-PREFIX PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::string prefix = argv[1];
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        return Fail(0, "no X server");
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i) {
        xcb_screen_next(&screens);
    }
    const xcb_window_t root = screens.data->root;
    const std::uint16_t screenWidth = screens.data->width_in_pixels;
    const std::uint16_t screenHeight = screens.data->height_in_pixels;
    const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &events);
    // A backdrop of our own under the program's window, in a colour no frame has: until the
    // program paints, its window shows the backdrop (Qt's windows have no background of
    // their own), whatever an earlier window left on the screen.
    const xcb_window_t backdrop = xcb_generate_id(connection);
    const std::uint32_t backdropValues[] = {Backdrop, 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, backdrop, root, 0, 0, screenWidth,
                      screenHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, backdropValues);
    xcb_map_window(connection, backdrop);
    if (const auto ready =
            Own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        ready == nullptr) {
        return Fail(0, "the X server did not answer");
    }

    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(signalNumber, EndWatched);
    }
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (::posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        return Fail(0, "could not start the program");
    }
    watched = child;
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    xcb_window_t window = XCB_WINDOW_NONE;
    long long mapped = -1;
    std::vector<std::int16_t> rows;
    std::uint16_t width = 0;
    while (Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            return Fail(0, "the program ended before its first frame");
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const Reply<xcb_generic_event_t> owned = Own(event);
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY || window != XCB_WINDOW_NONE) {
                continue;
            }
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            const long long at = MicrosecondsSince(start);
            if (Title(connection, map->window, netWmName, utf8).rfind(prefix, 0) != 0 &&
                Title(connection, map->window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)
                        .rfind(prefix, 0) != 0) {
                continue;
            }
            const auto geometry = Own(xcb_get_geometry_reply(
                connection, xcb_get_geometry(connection, map->window), nullptr));
            if (geometry == nullptr || geometry->width == 0 || geometry->height == 0) {
                continue;
            }
            window = map->window;
            mapped = at;
            width = geometry->width;
            // Four rows spread over the window.
            for (int quarter = 1; quarter <= 4; ++quarter) {
                rows.push_back(static_cast<std::int16_t>(geometry->height * quarter / 5));
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            return Fail(child, "the X connection broke");
        }
        if (window != XCB_WINDOW_NONE) {
            if (Painted(ReadRows(connection, window, 0, 0, width, rows))) {
                const long long painted = MicrosecondsSince(start);
                std::printf("%lld %lld\n", mapped, painted);
                EndProgram(child);
                xcb_disconnect(connection);
                return 0;
            }
            // Often enough for a tenth of a millisecond, seldom enough to leave the
            // server to the program.
            ::usleep(100);
            continue;
        }
        pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&wait, 1, 5);
    }
    return Fail(child, "no first frame within 30 s");
}
