#include "preview/outgoing_answer.hpp"

#include <cerrno>

#include <sys/sendfile.h>
#include <sys/socket.h>

namespace preview {

OutgoingAnswer::OutgoingAnswer(DemoResponse response) : text_(response_head(response)) {
    if (response.head_only) return;  // the file is closed unread
    text_ += response.body;
    if (response.file && response.file_length > 0) {
        file_ = std::move(response.file);
        file_length_ = off_t(response.file_length);
    }
}

OutgoingAnswer::Progress OutgoingAnswer::send_more(int connection) {
    while (text_sent_ < text_.size()) {
        // With a file to follow, the head waits to leave in one packet with its first bytes.
        int flags = MSG_NOSIGNAL | (file_ ? MSG_MORE : 0);
        auto sent = ::send(connection, text_.data() + text_sent_, text_.size() - text_sent_, flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::blocked;
        if (sent <= 0) return Progress::failed;
        text_sent_ += std::size_t(sent);
    }
    while (file_sent_ < file_length_) {
        // A client gone raises SIGPIPE here (there is no flag to refuse it);
        // the preview server's threads block it.
        auto sent = ::sendfile(connection, file_.get(), &file_sent_, std::size_t(file_length_ - file_sent_));
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::blocked;
        if (sent <= 0) return Progress::failed;
    }
    return Progress::sent;
}

}  // namespace preview
