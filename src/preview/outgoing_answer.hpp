#pragma once

#include "preview/preview_request.hpp"
#include "util/fd.hpp"

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace preview {

// An answer on its way to its client: the head (with the server's own text
// after it) and then the served file's bytes, straight from its descriptor.
// Each call sends what the connection takes and never waits, so a client that
// stops reading holds no thread.
class OutgoingAnswer {
public:
    explicit OutgoingAnswer(DemoResponse response);

    enum class Progress { sent, blocked, failed };
    // Sends on from where the last call stopped on a non-blocking `connection`:
    // `sent` once the whole answer has gone, `blocked` while the connection
    // takes no more, `failed` when the client has gone or the file shrank
    // below its announced length (the cut connection tells the client).
    [[nodiscard]] Progress send_more(int connection);

private:
    std::string text_;  // the head, and the server's own body unless head only
    std::size_t text_sent_ = 0;
    util::Fd file_;  // none when head only
    off_t file_sent_ = 0;
    off_t file_length_ = 0;
};

}  // namespace preview
