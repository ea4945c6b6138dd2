#pragma once

#include "shell/invoke.hpp"

namespace shell::headless {

class HeadlessPlatform;

// The main page of a headless process, played by whoever holds its standard streams:
// each line read from standard input is one request {"id", "command", "payload"} from
// the main window's own page; standard output gets {"ready": true} once the loop is
// ready, {"id", "ok", "value"} for every answer and {"delivery": message} for every
// event the page listens to, one JSON text per line. A restart keeps both streams, so
// the restarted process answers on them too.

// Starts reading requests on a thread of its own. Main thread, once.
void serve_stdio_page(HeadlessPlatform& platform);

// Any thread: one line on standard output.
void write_stdio_line(Json const& line);

}  // namespace shell::headless
