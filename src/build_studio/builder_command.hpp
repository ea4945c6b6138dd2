#pragma once

#include "build_studio/build_state.hpp"
#include "util/process.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace build {

// The builder's own conversation that a run continues or starts.
struct BuilderSession {
    // Continue the conversation with this id.
    struct Resume {
        std::string session_id;
    };
    // A new conversation; claude is told to use the id when there is one, codex never is.
    struct Fresh {
        std::optional<std::string> session_id;
    };
    std::variant<Resume, Fresh> value;
};

// A child program with its arguments and complete environment; the caller adds the
// working folder and the standard streams.
struct ChildCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    util::Environment environment;
};

// The builder's program and arguments for one run, with the application's own
// environment unchanged. A bare default executable name means the app-owned builder;
// when that is missing the program is a name that cannot start, so the start fails.
// Never fails. Any thread.
[[nodiscard]] ChildCommand build_command(Settings const& settings, std::string_view provider,
                                         std::string_view reasoning, std::string_view design_tier,
                                         std::string_view prospect_id, std::string_view output_root,
                                         BuilderSession const& session);

// The prompts of a new claude run, a new codex run and a resumed run of either.
[[nodiscard]] std::string claude_prompt(std::string_view design_tier, std::string_view prospect_id,
                                        std::string_view output_root);
[[nodiscard]] std::string codex_prompt(std::string_view design_tier, std::string_view prospect_id,
                                       std::string_view output_root);
[[nodiscard]] std::string resume_prompt(std::string_view design_tier, std::string_view prospect_id,
                                        std::string_view output_root);

// Adds the data engine's variables (database, artifacts and browser folders under
// the application data folder, created when missing) and every pair of
// setup::engine_env to the command's environment. Reads the keychain. Never fails.
void apply_engine_env(ChildCommand& command);

// A new random version-4 UUID in lower-case text form. Any thread.
[[nodiscard]] std::string generate_uuid_v4();

// The session id one output line reports: the first well-formed UUID on a line that
// mentions "session" in any letter case, lower-cased. Any thread.
[[nodiscard]] std::optional<std::string> extract_session_id(std::string_view line);

// Whether a file whose name contains `needle` lies in `folder` or up to `depth`
// levels of subfolders below it (links followed). Unreadable folders count as empty.
[[nodiscard]] bool find_file_containing(std::filesystem::path const& folder, std::string_view needle,
                                        std::size_t depth);

// Whether the app-owned builder keeps a conversation file for the session, so that
// it can be continued. Any thread; reads the disk.
[[nodiscard]] bool session_transcript_exists(std::string_view provider, std::string_view session_id);

}  // namespace build
