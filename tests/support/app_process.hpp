#pragma once

// The application as a separate process whose main page the test plays over its
// standard streams (ZANDREL_HEADLESS_PAGE=stdio), in a session of its own.

#include "util/fd.hpp"
#include "util/json.hpp"
#include "util/line_reader.hpp"
#include "util/process.hpp"
#include "util/settings.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

class AppProcess {
public:
    // Runs `executable` in `work` with this process's environment and `settings` over it.
    AppProcess(std::filesystem::path const& executable, std::filesystem::path const& work,
               util::Environment const& settings) {
        util::SpawnOptions options;
        options.program = executable;
        options.folder = work;
        options.environment = util::environment_snapshot();
        for (auto const& [name, value] : settings) options.environment[name] = value;
        options.environment["ZANDREL_HEADLESS_PAGE"] = "stdio";
        options.standard_input = util::Stdio::pipe;
        options.standard_output = util::Stdio::pipe;
        options.session = util::Session::new_session;
        auto child = util::spawn(options);
        if (!child) throw std::runtime_error(child.error());
        child_.emplace(std::move(*child));
        input_ = child_->take_stdin();
        output_.emplace(child_->take_stdout());
        wait_ready();
    }

    [[nodiscard]] pid_t pid() const { return child_->pid(); }
    [[nodiscard]] util::Child& child() { return *child_; }

    // Waits for the loop of the (possibly restarted) process to be ready.
    void wait_ready() {
        for (;;) {
            auto line = next_message();
            if (line.contains("ready")) return;
        }
    }

    // One request as the main page; the answer {ok, value}.
    util::Json call(std::string const& command, util::Json const& payload) {
        auto id = ++last_id_;
        auto line = util::dump_compact(util::Json{{"id", id}, {"command", command}, {"payload", payload}}) + "\n";
        if (auto written = util::write_all(input_.get(), line); !written) throw std::runtime_error(written.error());
        for (;;) {
            auto message = next_message();
            if (message.contains("id") && message["id"] == id) return message;
        }
    }

    // The messages of the event `name` the page has received so far.
    [[nodiscard]] std::vector<util::Json> delivered(std::string const& name) const {
        std::vector<util::Json> messages;
        for (auto const& delivery : deliveries_)
            if (delivery["event"] == name) messages.push_back(delivery["payload"]);
        return messages;
    }

private:
    util::Json next_message() {
        for (;;) {
            auto line = output_->next();
            if (!line || !*line) throw std::runtime_error("the application ended its output");
            auto message = util::parse_json(**line);
            if (!message || !message->is_object()) continue;  // the application's own output
            if (message->contains("delivery")) {
                deliveries_.push_back((*message)["delivery"]);
                continue;
            }
            return *message;
        }
    }

    std::optional<util::Child> child_;
    util::Fd input_;
    std::optional<util::LineReader> output_;
    std::vector<util::Json> deliveries_;
    std::int64_t last_id_ = 0;
};

}  // namespace testing_support
