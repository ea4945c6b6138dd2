/*
 * Keeps the one answer of a page request in a State shared by the copies of a Reply, where the
 * first of resolve, reject and the destructor to claim it calls the sink.
 */
#include "shell/invoke.hpp"

#include <atomic>

namespace shell {

struct Reply::State {
    Sink sink;
    std::atomic<bool> answered{false};

    // exchange returns the old value, so of two racing callers just one sees false and wins.
    bool claim() { return !answered.exchange(true); }

    ~State() {
        if (claim()) sink(false, Json("the command ended without an answer"));
    }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) {
    state_->sink = std::move(sink);
}

void Reply::resolve(Json value) const {
    if (state_->claim()) state_->sink(true, value);
}

void Reply::reject(std::string const& message) const {
    if (state_->claim()) state_->sink(false, Json(message));
}

bool Reply::answered() const {
    return state_->answered.load();
}

std::string failed_command(std::string_view command, std::string_view reason) {
    return "command " + std::string(command) + " failed: " + std::string(reason);
}

}  // namespace shell
