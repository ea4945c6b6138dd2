/*
 * Reads a request head from a non-blocking socket in as many calls as it takes, the caller keeping
 * the partial bytes between them, and supplies the timeout and wake-up helpers for the threads
 * that wait.
 */
#include "preview/preview_client.hpp"

#include "preview/preview_request.hpp"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

namespace preview {

Head read_arrived(int connection, std::string& bytes, bool& rest) {
    char buffer[request_head_limit];
    for (;;) {
        // Asks only for the room left, so the head never outgrows its limit. Bytes must come in
        // below that limit: a read of zero length would return 0 and pass for the end of the
        // stream.
        auto received = ::recv(connection, buffer, request_head_limit - bytes.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Head::pending;
        if (received < 0) return Head::failed;
        if (received == 0) return Head::whole;  // the client's whole request, as far as it sent one
        bytes.append(buffer, std::size_t(received));
        if (auto end = request_head_end(bytes)) {
            rest = *end < bytes.size();
            bytes.resize(*end);
            return Head::whole;
        }
        if (bytes.size() >= request_head_limit) {
            rest = true;
            return Head::too_large;
        }
    }
}

int milliseconds_until(PreviewClock::time_point then, PreviewClock::time_point now) {
    if (then <= now) return 0;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(then - now).count();
    // Capped at an hour so that the count fits an int.
    return left > 3'600'000 ? 3'600'000 : int(left);
}

void ring(int event) {
    std::uint64_t one = 1;
    // A full counter already wakes its reader.
    [[maybe_unused]] auto written = ::write(event, &one, sizeof one);
}

}  // namespace preview
