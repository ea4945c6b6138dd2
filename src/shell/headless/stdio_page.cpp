/*
 * Feeds requests read as JSON lines from standard input to a HeadlessPlatform and prints the
 * answers. serve_stdio_page first announces that it is ready, then a detached thread checks each
 * line and passes it to send_then, whose callback writes the answer through write_stdio_line.
 */
#include "shell/headless/stdio_page.hpp"

#include "shell/app_scheme.hpp"
#include "shell/headless/headless_platform.hpp"
#include "util/fd.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"

#include <mutex>
#include <thread>

#include <unistd.h>

namespace shell::headless {

void write_stdio_line(Json const& line) {
    static std::mutex mutex;
    std::string text = util::dump_compact(line) + "\n";
    // The text is built before the lock is taken; one mutex for all callers keeps lines from
    // different threads from mixing.
    std::lock_guard lock(mutex);
    (void)util::write_all(STDOUT_FILENO, text);
}

void serve_stdio_page(HeadlessPlatform& platform) {
    write_stdio_line(Json{{"ready", true}});
    // The thread lives as long as the process: a restart or an exit ends it.
    std::thread([&platform] {
        // The reader gets a duplicate descriptor, so it never owns standard input itself.
        util::LineReader lines(util::Fd(::dup(STDIN_FILENO)));
        for (;;) {
            auto line = lines.next();
            if (!line || !*line) return;
            auto request = util::parse_json(**line);
            if (!request || !request->is_object() || !request->contains("command") ||
                !request->at("command").is_string()) {
                write_stdio_line(Json{{"ok", false}, {"value", "unreadable request line"}});
                continue;
            }
            // Copied into the callback, which may outlive this request; a request without an id is
            // answered with a null one.
            Json id = request->value("id", Json());
            platform.send_then(PageRequest{.command = request->at("command").get<std::string>(),
                                           .payload = util::dump_compact(request->value("payload", Json::object())),
                                           .window_label = "main",
                                           .webview_label = "main",
                                           .page_url = std::string(app_origin) + "/index.html"},
                               [id](bool ok, Json const& value) {
                                   write_stdio_line(Json{{"id", id}, {"ok", ok}, {"value", value}});
                               });
        }
    }).detach();
}

}  // namespace shell::headless
