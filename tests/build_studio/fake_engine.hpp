#pragma once

// Stand-ins for Build Studio's data engine runs: a shell script in the app-owned
// Node.js place that records every run and answers each sub-command as told, the
// real Node.js put in that place, and demo sites as a builder leaves them.
// Create them after the temp HOME and data folder are set (setup_test::SetupTest).

#include "setup/layout.hpp"
#include "setup/setup_fixture.hpp"
#include "util/json.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace build_test {

namespace fs = std::filesystem;

// The app-owned `node` as a shell script. A run answers its sub-command (the third
// argument, after "--experimental-strip-types" and the script) with the reply set
// for it; an unknown sub-command prints nothing and exits 0. Runs may overlap.
class FakeNode {
public:
    struct Call {
        std::vector<std::string> args;
        fs::path folder;
        std::map<std::string, std::string> environment;
    };

    // `folder` keeps the replies and the records of the runs.
    explicit FakeNode(fs::path folder) : folder_(std::move(folder)), program_(setup::node_install_dir() / "bin/node") {
        fs::create_directories(folder_ / "replies");
        fs::create_directories(folder_ / "calls");
        // Arguments and the environment are NUL-separated, so any text survives.
        std::string script = R"sh(#!/bin/sh
n=0
until mkdir "$calls/$n" 2>/dev/null; do n=$((n+1)); done
call="$calls/$n"
for arg in "$@"; do printf '%s\0' "$arg"; done > "$call/args"
pwd -P > "$call/folder"
/usr/bin/env -0 > "$call/environment"
reply="$replies/$3"
[ -f "$reply.stdout" ] && cat "$reply.stdout"
[ -f "$reply.stderr" ] && cat "$reply.stderr" >&2
[ -f "$reply.signal" ] && kill -s "$(cat "$reply.signal")" $$
[ -f "$reply.exit" ] && exit "$(cat "$reply.exit")"
exit 0
)sh";
        auto folders =
            "calls='" + (folder_ / "calls").string() + "'\nreplies='" + (folder_ / "replies").string() + "'\n";
        script.insert(script.find('\n') + 1, folders);
        setup_test::write_executable(program_, script);
    }

    void reply(std::string const& sub_command, std::string const& standard_output,
               std::string const& standard_error = "", int exit_code = 0) const {
        auto base = folder_ / "replies" / sub_command;
        fs::remove(base.string() + ".signal");
        setup_test::write_text(base.string() + ".stdout", standard_output);
        setup_test::write_text(base.string() + ".stderr", standard_error);
        setup_test::write_text(base.string() + ".exit", std::to_string(exit_code));
    }
    // Until the next reply, the run ends by the signal (a name such as "KILL") after its output.
    void end_by_signal(std::string const& sub_command, std::string const& signal) const {
        setup_test::write_text((folder_ / "replies" / sub_command).string() + ".signal", signal);
    }

    // Every run so far, in the order they started.
    [[nodiscard]] std::vector<Call> calls() const {
        std::vector<Call> calls;
        for (int n = 0; fs::exists(folder_ / "calls" / std::to_string(n)); ++n) {
            auto call = folder_ / "calls" / std::to_string(n);
            Call recorded;
            recorded.args = split_at_nul(setup_test::read_text(call / "args"));
            auto folder_line = setup_test::read_text(call / "folder");
            recorded.folder = folder_line.substr(0, folder_line.find('\n'));
            for (auto const& entry : split_at_nul(setup_test::read_text(call / "environment"))) {
                auto equals = entry.find('=');
                if (equals != std::string::npos)
                    recorded.environment[entry.substr(0, equals)] = entry.substr(equals + 1);
            }
            calls.push_back(std::move(recorded));
        }
        return calls;
    }

    [[nodiscard]] fs::path const& program() const { return program_; }

private:
    static std::vector<std::string> split_at_nul(std::string const& text) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (auto end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
            parts.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return parts;
    }

    fs::path folder_;
    fs::path program_;
};

// The Node.js that runs the tests, put in the app-owned place, so Build Studio runs
// the real data engine of the source tree.
inline fs::path install_real_node() {
    auto path = setup::node_install_dir() / "bin/node";
    setup_test::write_executable(path, "#!/bin/sh\nexec '" + setup_test::node_program + "' \"$@\"\n");
    return path;
}

// Build settings come from the test alone, and installs a preflight would start end at a
// closed port, never outside this machine.
inline void isolate_build_settings(setup_test::EnvironmentGuard& env) {
    for (auto name :
         {"BUILD_CONCURRENCY", "CLAUDE_BIN", "CLAUDE_MODEL", "BUILD_PERMISSION_MODE", "CODEX_BIN", "CODEX_MODEL"}) {
        env.unset(std::string("ZANDREL_") + name);
        env.unset(std::string("ORV_") + name);
    }
    for (auto name : {"NODE_DIST_URL", "CLAUDE_RELEASES_URL", "CODEX_INSTALL_URL"})
        env.set(std::string("ZANDREL_") + name, "http://127.0.0.1:9/");
}

// A page of exactly `size` bytes: `copy` followed by plain filler text.
inline std::string page_of_size(std::size_t size, std::string const& copy = "<!doctype html><p>A real demo page.</p>") {
    auto page = copy.substr(0, size);
    while (page.size() < size) page += " Crafted for the shop.";
    return page.substr(0, size);
}

// A built demo as a builder leaves it: index.html and images/preview.jpg.
inline void write_site(fs::path const& folder, std::size_t index_bytes = 2048, std::size_t preview_bytes = 4096) {
    setup_test::write_text(folder / "index.html", page_of_size(index_bytes));
    setup_test::write_text(folder / "images/preview.jpg", std::string(preview_bytes, '\x7f'));
}

// One row of the engine's "demos" listing.
inline util::Json demo_row(std::string const& id, std::string const& static_path,
                           std::optional<std::string> const& preview_image_path) {
    return util::Json{{"id", id},
                      {"prospectId", "p-1"},
                      {"slug", id},
                      {"staticPath", static_path},
                      {"previewImagePath", preview_image_path ? util::Json(*preview_image_path) : util::Json(nullptr)}};
}

}  // namespace build_test
