/*
 * Finds, starts and questions an Ollama server over its command line and HTTP interface.
 * `ensure_ollama_service` ties the parts together: it asks for the model list, and if that fails
 * prepares folder and runtime, tries the candidate programs in order and polls the same list until
 * it answers. The JSON readers share one rule, that a missing or null field is empty and a wrong
 * type is an error. No state is kept between calls; a started server is left to a detached thread.
 */
#include "build_studio/ollama_service.hpp"

#include "build_studio/website_ai_paths.hpp"
#include "setup/download.hpp"
#include "setup/installers.hpp"
#include "setup/layout.hpp"
#include "setup/text.hpp"
#include "util/settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <utility>

#include <unistd.h>

namespace build {
namespace {

using namespace std::chrono_literals;

constexpr auto model_list_limit = 2s;
constexpr int readiness_rounds = 24;
constexpr auto readiness_pause = 250ms;

// Both ends are cut in loops, so repeated slashes go too: a scheme followed by `box:9000//`
// becomes `box:9000`. A path after the port would stay.
std::string ollama_host(std::string_view base_url) {
    auto host = setup::trim(base_url);
    while (host.starts_with("http://")) host.remove_prefix(std::string_view("http://").size());
    while (host.starts_with("https://")) host.remove_prefix(std::string_view("https://").size());
    while (host.ends_with('/')) host.remove_suffix(1);
    return std::string(host);
}

// A field that may be missing or null; any other type is an error.
template <class Check>
Result<util::Json const*> optional_field(util::Json const& object, char const* key, Check is_type,
                                         char const* type_name) {
    // Three outcomes: an error for a wrong type, a null pointer for no value, or a pointer into
    // `object`, which must outlive its use.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    if (!is_type(*found)) return std::unexpected(std::string("field `") + key + "` is not " + type_name);
    return &*found;
}

Result<std::optional<std::string>> optional_text(util::Json const& object, char const* key) {
    auto field = optional_field(
        object, key, [](util::Json const& v) { return v.is_string(); }, "a string");
    if (!field) return std::unexpected(field.error());
    // Success without a value, which callers must keep apart from the error above.
    if (!*field) return std::optional<std::string>();
    return (*field)->get<std::string>();
}

// The unsigned check refuses -1 and 1.5 instead of converting them to some count.
Result<std::optional<std::uint64_t>> optional_count(util::Json const& object, char const* key) {
    auto field = optional_field(
        object, key, [](util::Json const& v) { return v.is_number_unsigned(); }, "an unsigned integer");
    if (!field) return std::unexpected(field.error());
    if (!*field) return std::optional<std::uint64_t>();
    return (*field)->get<std::uint64_t>();
}

// The body of /api/tags: {"models": [{"name", "model"}, ...]}, models missing meaning none.
Result<std::vector<std::string>> read_model_names(std::string_view body) {
    auto json = util::parse_json(body);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected(std::string("the reply is not a JSON object"));
    auto models = optional_field(
        *json, "models", [](util::Json const& v) { return v.is_array(); }, "a list");
    if (!models) return std::unexpected(models.error());
    std::vector<std::string> names;
    if (!*models) return names;
    for (auto const& entry : **models) {
        if (!entry.is_object()) return std::unexpected(std::string("an entry of `models` is not an object"));
        for (auto key : {"name", "model"}) {
            auto value = optional_text(entry, key);
            if (!value) return std::unexpected(value.error());
            // Servers may give both keys the same text; the search over all names so far keeps
            // one, in first-seen order. An entry with neither key adds nothing.
            if (*value && std::ranges::find(names, **value) == names.end()) names.push_back(std::move(**value));
        }
    }
    return names;
}

std::filesystem::path current_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    // The current folder can have been deleted while the process runs; the root then stands in, so
    // a child still gets a folder that exists.
    return error ? std::filesystem::path("/") : folder;
}

// The server has to outlive this call and the application, so nobody stops it; a
// thread of its own reaps it should it end early, so it never lingers as a zombie.
void leave_running(util::Child child) {
    // The thread owns the child, so nothing here refers to the caller's stack after it returns.
    std::thread([child = std::move(child)]() mutable { (void)child.wait(); }).detach();
}

std::string joined(std::vector<std::string> const& texts, std::string_view separator) {
    std::string text;
    for (auto const& part : texts) text += (text.empty() ? "" : std::string(separator)) + part;
    return text;
}

}  // namespace

std::vector<std::string> ollama_cli_candidates() {
    std::vector<std::string> candidates;
    // Order is preference, since the caller stops at the first program that starts. The list may
    // name one program twice.
    if (auto owned = setup::resolve_bin("ollama")) candidates.push_back(*owned);
    if (char const* chosen = std::getenv("OLLAMA_BIN"); chosen && !setup::trim(chosen).empty()) {
        std::string program(chosen);
        // A slash makes it a path, kept without checking that it exists; a wrong one shows up as a
        // failed start.
        if (program.find('/') != std::string::npos) {
            candidates.push_back(std::move(program));
        } else if (auto found = util::find_on_path(program)) {
            candidates.push_back(found->string());
        }
    }
    if (auto found = util::find_on_path("ollama")) candidates.push_back(found->string());
    // The two fixed places are added whether or not they exist, so the list is never empty.
    candidates.emplace_back("/opt/homebrew/bin/ollama");
    candidates.emplace_back("/usr/local/bin/ollama");
    return candidates;
}

void configure_ollama_command(util::SpawnOptions& command, std::string_view base_url) {
    // Replaces a value inherited from this process, so the server listens where `base_url` will be
    // asked.
    command.environment.insert_or_assign("OLLAMA_HOST", ollama_host(base_url));
    command.environment.insert_or_assign("OLLAMA_MODELS", setup::path_text(website_ai_ollama_models_dir()));
}

util::SpawnOptions ollama_command(std::string const& program, std::vector<std::string> args,
                                  std::string_view base_url) {
    util::SpawnOptions command;
    command.program = program;
    command.args = std::move(args);
    command.folder = current_folder();
    // The snapshot must come before the two Ollama variables are set, as assigning it afterwards
    // would wipe them out.
    command.environment = util::environment_snapshot();
    configure_ollama_command(command, base_url);
    return command;
}

util::HttpOptions ollama_http_options(std::chrono::milliseconds limit) {
    util::HttpOptions options;
    options.policy = util::TransportPolicy::any;
    options.total_timeout = limit;
    // Connecting may not take longer than the whole exchange: with a 2 s limit, a longer default
    // is cut to 2 s.
    options.connect_timeout = std::min(options.connect_timeout, limit);
    return options;
}

std::string http_status_text(long status) {
    auto text = std::to_string(status);
    if (auto phrase = setup::reason_phrase(status); !phrase.empty()) text += " " + std::string(phrase);
    return text;
}

// One wrongly typed field fails the whole line. The two counts are not compared, so a caller
// computing a percentage must allow for a missing or zero total.
Result<OllamaPullChunk> read_pull_chunk(std::string_view line) {
    auto json = util::parse_json(line);
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected(std::string("the line is not a JSON object"));
    OllamaPullChunk chunk;
    // Pairs each key with the member it fills, so both texts go through the same check.
    for (auto [key, into] : {std::pair{"status", &chunk.status}, std::pair{"error", &chunk.error}}) {
        auto value = optional_text(*json, key);
        if (!value) return std::unexpected(value.error());
        *into = std::move(*value);
    }
    for (auto [key, into] : {std::pair{"total", &chunk.total}, std::pair{"completed", &chunk.completed}}) {
        auto value = optional_count(*json, key);
        if (!value) return std::unexpected(value.error());
        *into = *value;
    }
    return chunk;
}

Result<std::vector<std::string>> ollama_model_names(std::string_view base_url) {
    auto client = util::HttpClient::create(ollama_http_options(model_list_limit));
    if (!client) return std::unexpected("could not prepare Ollama check: " + client.error());
    auto response = client->get(std::string(base_url) + "/api/tags");
    if (!response) return std::unexpected("Ollama is not running locally: " + response.error());
    if (!response->ok()) return std::unexpected("Ollama returned HTTP " + http_status_text(response->status));
    auto names = read_model_names(response->body);
    if (!names) return std::unexpected("could not read Ollama models: " + names.error());
    return names;
}

Status ensure_ollama_service(std::string_view base_url) {
    // Tests whether the call succeeded, not whether it found models: a server with an empty list
    // counts as running. An HTTP error or unreadable reply counts as not running.
    if (ollama_model_names(base_url)) return {};

    std::error_code error;
    std::filesystem::create_directories(website_ai_ollama_models_dir(), error);
    if (error) return std::unexpected(std::string("could not prepare local website AI storage"));
    // Comes before the candidates are listed, so that a runtime installed here can be among them.
    if (!setup::ensure_ollama_runtime())
        return std::unexpected(std::string("Local website AI runtime could not be prepared on this device."));

    std::vector<std::string> failures;
    bool started = false;
    for (auto const& candidate : ollama_cli_candidates()) {
        auto command = ollama_command(candidate, {"serve"}, base_url);
        command.standard_input = util::Stdio::null;
        command.standard_output = util::Stdio::null;
        command.standard_error = util::Stdio::null;
        // Its own session: a signal to the application's process group (a terminal's
        // Ctrl+C) does not reach the server either.
        command.session = util::Session::new_session;
        // Success means only that the program was launched. One that exits soon afterwards is not
        // followed by the next candidate; the polling below then runs out.
        auto child = util::spawn(command);
        if (!child) {
            failures.push_back(candidate_failure(candidate, child.error()));
            continue;
        }
        leave_running(std::move(*child));
        started = true;
        break;
    }
    // Each candidate left its own reason, so the message shows why every one of them failed.
    if (!started) return std::unexpected("Local website AI runtime is not available yet. " + joined(failures, " | "));

    // The pauses add up to 6 s, but a check may itself take 2 s, so the worst case is about 24 ×
    // 2.25 = 54 s of blocking.
    for (int round = 0; round < readiness_rounds; ++round) {
        std::this_thread::sleep_for(readiness_pause);
        if (ollama_model_names(base_url)) return {};
    }
    // The server is left running, so a later call may find it ready at its first check.
    return std::unexpected(std::string("Local website AI started but was not ready in time. Try again in a moment."));
}

std::string candidate_failure(std::string const& program, std::string_view error) {
    return program + ": " + util::system_cause(error);
}

}  // namespace build
