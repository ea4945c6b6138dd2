/*
 * Turns one build job into a launchable agent command, and handles the session ids that let an
 * interrupted run continue. build_command picks the provider's program, then a prompt for a new or
 * resumed run, and hands that prompt to the matching argument builder. Its environment is a plain
 * snapshot, so the engine's variables are there only after apply_engine_env has been called on the
 * command. A session id can be made by generate_uuid_v4 or read from output by extract_session_id,
 * and session_transcript_exists tells whether such a conversation is still on disk. The functions
 * share no state of their own.
 */
#include "build_studio/builder_command.hpp"

#include "setup/app_data_root.hpp"
#include "setup/engine_env.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/crypto.hpp"
#include "util/line_reader.hpp"
#include "util/settings.hpp"

#include <random>

namespace build {
namespace {

namespace fs = std::filesystem;

// The configured executable, except the bare default name, which means the
// app-owned builder. Another bare name is found on the search path, as a shell
// would; one that is not found stays as it is, so its start fails.
fs::path builder_program(std::string const& setting, std::string_view tool) {
    // For the tool "claude", a setting of "./bin/claude" is returned untouched because of its
    // slash, and "claude-next" goes through the path search. Exactly "claude" never reaches that
    // search, so a copy that happens to be on the search path is not picked up in place of the
    // app-owned one.
    if (setting != tool) {
        if (setting.find('/') != std::string::npos) return setting;
        return util::find_on_path(setting).value_or(setting);
    }
    if (auto owned = setup::resolve_bin(tool)) return *owned;
    return "__zandrel_" + std::string(tool) + "_not_prepared__";
}

std::string hex_escape(unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string escape = "\\u{";
    if (byte >= 0x10) escape += digits[byte >> 4];
    escape += digits[byte & 0x0F];
    return escape + "}";
}

// The text in double quotes with quotes, backslashes and control characters (C0, DEL
// and the UTF-8 encoded C1 range) escaped, as a string literal shows it.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up could be negative and
        // would pass the "below 0x20" test as control characters.
        auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            // A string_view carries its length, so a zero byte inside the text arrives here like
            // any other and does not end the loop.
            case '\0':
                out += "\\0";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += hex_escape(byte);
                } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
                    out += hex_escape(static_cast<unsigned char>(text[++i]));
                } else {
                    // Other multi-byte characters pass through one byte at a time and come out
                    // whole. C2 A0, for instance, fails the range test above and is copied in two
                    // rounds.
                    out += text[i];
                }
        }
    }
    return out + "\"";
}

std::vector<std::string> claude_args(Settings const& settings, std::string_view reasoning, std::string prompt,
                                     BuilderSession const& session) {
    std::vector<std::string> args{"-p", std::move(prompt)};
    // The variant has just two alternatives, so once this test fails the std::get below finds
    // Fresh. A fresh session without an id adds no session option at all.
    if (auto const* resume = std::get_if<BuilderSession::Resume>(&session.value)) {
        args.insert(args.end(), {"--resume", resume->session_id});
    } else if (auto const& id = std::get<BuilderSession::Fresh>(session.value).session_id) {
        args.insert(args.end(), {"--session-id", *id});
    }
    args.insert(args.end(), {"--permission-mode", settings.permission_mode, "--model", settings.claude_model,
                             "--effort", std::string(reasoning), "--verbose"});
    return args;
}

// The order matters here: "resume" and its id directly follow "exec", before the prompt, giving
// exec resume <id> <prompt> and then the options. An id held by a Fresh session is ignored.
std::vector<std::string> codex_args(Settings const& settings, std::string_view reasoning, std::string prompt,
                                    BuilderSession const& session) {
    std::vector<std::string> args{"exec"};
    if (auto const* resume = std::get_if<BuilderSession::Resume>(&session.value))
        args.insert(args.end(), {"resume", resume->session_id});
    args.push_back(std::move(prompt));
    args.insert(args.end(), {"-c", "model_reasoning_effort=" + std::string(reasoning),
                             "--dangerously-bypass-approvals-and-sandbox"});
    // With no model configured the option is left out, which leaves the choice to codex itself.
    if (settings.codex_model) args.insert(args.end(), {"--model", *settings.codex_model});
    return args;
}

// Plain range tests accept any char value, whereas std::isxdigit is undefined for negative ones,
// which non-ASCII output bytes can be.
bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Checks only the 8-4-4-4-12 shape, whose dashes fall at indexes 8, 13, 18 and 23. The version and
// variant digits are not looked at, so ids the builders make by another UUID scheme are accepted
// too.
bool is_uuid(std::string_view token) {
    if (token.size() != 36) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        bool const dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? token[i] != '-' : !is_hex_digit(token[i])) return false;
    }
    return true;
}

}  // namespace

// Any provider other than "codex" takes the claude branch; session_transcript_exists makes the
// same choice, and the two must stay in step.
ChildCommand build_command(Settings const& settings, std::string_view provider, std::string_view reasoning,
                           std::string_view design_tier, std::string_view prospect_id, std::string_view output_root,
                           BuilderSession const& session) {
    // The prompt choice and the argument builders read the same variant, so a resume prompt goes
    // out only together with a resume option.
    bool const resume = std::holds_alternative<BuilderSession::Resume>(session.value);
    ChildCommand command;
    command.environment = util::environment_snapshot();
    if (provider == "codex") {
        command.program = builder_program(settings.codex_bin, "codex");
        auto prompt = resume ? resume_prompt(design_tier, prospect_id, output_root)
                             : codex_prompt(design_tier, prospect_id, output_root);
        command.args = codex_args(settings, reasoning, std::move(prompt), session);
    } else {
        command.program = builder_program(settings.claude_bin, "claude");
        auto prompt = resume ? resume_prompt(design_tier, prospect_id, output_root)
                             : claude_prompt(design_tier, prospect_id, output_root);
        command.args = claude_args(settings, reasoning, std::move(prompt), session);
    }
    return command;
}

// Opens with the slash command that invokes the skill and passes the prospect id as its argument;
// the lines after it carry the values for this run.
std::string claude_prompt(std::string_view design_tier, std::string_view prospect_id, std::string_view output_root) {
    std::string prompt = "/zandrel-prospects-build-demo-site ";
    prompt += prospect_id;
    prompt += "\n\nRequired website output root: ";
    prompt += output_root;
    prompt += "\nRequested design tier: ";
    prompt += design_tier;
    prompt +=
        "\nZANDREL_DEMO_OUTPUT_ROOT is set to the same absolute path. Build the finished static website in one "
        "per-site folder under that root, not under this repository. Follow the skill's design tier routing and read "
        "exactly one tier skill for the requested value; do not load all tier skills.";
    return prompt;
}

// Spells out in prose what the slash command does for claude. The skill paths are relative, so the
// agent must run in the repository root, where install_builder_skills places the links under
// .claude/skills.
std::string codex_prompt(std::string_view design_tier, std::string_view prospect_id, std::string_view output_root) {
    std::string prompt = "Build a Zandrel demo site for the prospect whose id is ";
    prompt += prospect_id;
    prompt +=
        ". First read the file .claude/skills/zandrel-prospects-build-demo-site/SKILL.md and follow it exactly. Codex "
        "cannot invoke Claude slash skills, so when that file says to run `/zandrel-prospects-site-analysis`, read "
        ".claude/skills/zandrel-prospects-site-analysis/SKILL.md and perform that procedure manually before building. "
        "Do not skip site analysis for a prospect with detectedWebsite. Requested design tier: ";
    prompt += design_tier;
    prompt +=
        ". Follow the skill's design tier routing and read exactly one tier skill for this value; do not load all "
        "tier skills. The required website output root is ";
    // The path stands in the middle of a sentence. Quoting marks where it begins and ends, and
    // keeps a line break or quote inside it from running into the instructions around it.
    prompt += quoted(output_root);
    prompt +=
        "; it is also available as ZANDREL_DEMO_OUTPUT_ROOT. Do not write the finished static website inside this "
        "repository. Create one folder per website build under that output root, e.g. "
        "$ZANDREL_DEMO_OUTPUT_ROOT/<slug>/. Do not report success unless the demo is built there, the preview "
        "thumbnail exists at $ZANDREL_DEMO_OUTPUT_ROOT/<slug>/images/preview.jpg, and the demo_sites registration "
        "uses absolute staticPath and previewImagePath values for those files. If you cannot satisfy the contract, "
        "exit non-zero. All database writes MUST go through the engine CLI run from the repo root: `node "
        "--experimental-strip-types scripts/prospects.mts <command>` (its usage is in that file's header). The "
        "repository root is your working directory.";
    return prompt;
}

// Serves both providers. It repeats the id, tier and output root, and sends the agent to look at
// the folder and the demos listing first, because the interrupted run may already have registered
// its row.
std::string resume_prompt(std::string_view design_tier, std::string_view prospect_id, std::string_view output_root) {
    std::string prompt =
        "The Zandrel app was closed while you were building this demo site; your session has been resumed. The build "
        "may be partially complete. Before doing new work, re-inspect the current state: the site folder under the "
        "output root ";
    prompt += output_root;
    prompt +=
        " and whether a fresh demo_sites row is already registered (from the repo root: `node "
        "--experimental-strip-types scripts/prospects.mts demos --id ";
    prompt += prospect_id;
    prompt += "`). Then finish the remaining work for the original build contract — same prospect (";
    prompt += prospect_id;
    prompt += "), same design tier (";
    prompt += design_tier;
    prompt +=
        "), same output root (also set as ZANDREL_DEMO_OUTPUT_ROOT). Do not report success unless the finished site, "
        "the preview thumbnail, and the demo_sites registration all satisfy the original contract; if everything is "
        "already complete and registered, verify that and exit 0. If you cannot satisfy the contract, exit non-zero.";
    return prompt;
}

void apply_engine_env(ChildCommand& command) {
    // run_engine in demo_validation.cpp takes its database path from here as well, so renaming the
    // file moves it for demo listings and notes too.
    auto const data = setup::app_data_root();
    auto const database = data / "zandrel.sqlite";
    auto const artifacts = data / "artifacts";
    auto const browsers = data / "playwright-browsers";
    // The engine creates what it needs below these; a folder that cannot be made
    // shows up as the engine's own failure.
    for (auto const& folder : {database.parent_path(), artifacts, browsers}) {
        // Passing an error_code selects the overload that reports failure without throwing; a
        // folder that already exists is no failure.
        std::error_code ignored;
        fs::create_directories(folder, ignored);
    }
    setup::apply_pairs(command.environment, {{"ZANDREL_ARTIFACTS_DIR", setup::path_text(artifacts)},
                                             {"PLAYWRIGHT_BROWSERS_PATH", setup::path_text(browsers)},
                                             {"ZANDREL_DB_PATH", setup::path_text(database)}});
    setup::apply_pairs(command.environment, setup::engine_env());
}

std::string generate_uuid_v4() {
    std::string bytes;
    if (auto random = util::random_bytes(16)) {
        bytes = std::move(*random);
    } else {
        // OpenSSL's generator failed to seed; the system's own source stands in, so a
        // job never gets a predictable or shared session id.
        std::random_device device;
        for (int i = 0; i < 16; ++i) bytes += static_cast<char>(device() & 0xFF);
    }
    // Sets the version and variant bits that a version-4 UUID requires and keeps the other bits
    // random: 0xAB at byte 6 becomes 0x4B, and 0xFF at byte 8 becomes 0xBF.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    // Sixteen bytes give 32 digits, cut into 8, 4, 4, 4 and 12. With the four dashes that makes
    // the 36 characters is_uuid expects.
    auto hex = util::hex_encode(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

std::optional<std::string> extract_session_id(std::string_view line) {
    if (setup::lower_ascii(line).find("session") == std::string::npos) return std::nullopt;
    auto is_token_char = [](char c) { return is_hex_digit(c) || c == '-'; };
    std::size_t at = 0;
    while (at < line.size()) {
        if (!is_token_char(line[at])) {
            ++at;
            continue;
        }
        // Takes the longest run of hex digits and dashes, then tests it as a whole. In
        // "session_id" this yields "e" and "d", which fail on length. A UUID joined to further hex
        // digits or dashes is not recognised either.
        auto const start = at;
        while (at < line.size() && is_token_char(line[at])) ++at;
        auto token = line.substr(start, at - start);
        // Lower case matters because find_file_containing compares file names case-sensitively.
        if (is_uuid(token)) return setup::lower_ascii(token);
    }
    return std::nullopt;
}

bool find_file_containing(fs::path const& folder, std::string_view needle, std::size_t depth) {
    std::error_code error;
    fs::directory_iterator entry(folder, error);
    // A folder that does not exist ends here as well, so a builder that has never run simply has
    // no conversations.
    if (error) return false;
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        if (error) return false;
        std::error_code type_error;
        // A broken link, or one whose target cannot be examined, counts as a file.
        bool const is_folder = entry->is_directory(type_error) && !type_error;
        if (is_folder) {
            // Since links are followed, the falling depth is also what ends the walk when a link
            // points back to a folder above it. A folder's own name is never matched against the
            // needle.
            if (depth > 0 && find_file_containing(entry->path(), needle, depth - 1)) return true;
            continue;
        }
        auto const name = entry->path().filename().native();
        // A name that sanitising would change is not valid UTF-8, and such a file is passed over.
        if (util::sanitize_utf8(name) == name && name.find(needle) != std::string::npos) return true;
    }
    return false;
}

bool session_transcript_exists(std::string_view provider, std::string_view session_id) {
    if (provider == "codex") return find_file_containing(setup::engine_home("codex") / "sessions", session_id, 4);
    return find_file_containing(setup::engine_home("claude") / "projects", session_id, 2);
}

}  // namespace build
