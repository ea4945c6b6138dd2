#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::ordered_json;

// The reply channel of one page request: answered exactly once, from any
// thread. A second answer is ignored; an unanswered channel that goes away
// rejects the call so that no page waits forever.
class Reply {
public:
    using Sink = std::function<void(bool ok, Json const& value)>;

    explicit Reply(Sink sink);

    void resolve(Json value) const;
    void reject(std::string const& message) const;
    [[nodiscard]] bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The answer of a command whose work threw instead of answering.
[[nodiscard]] std::string failed_command(std::string_view command, std::string_view reason);

// One call of an own command, as the framework hands it to the dispatcher.
struct Invoke {
    std::string command;
    // None when the page sent raw bytes instead of JSON.
    std::optional<Json> payload;
    std::string window_label;
    std::string webview_label;
    Reply reply;
};

}  // namespace shell
