#pragma once

// The local Ollama server as the website AI uses it: the programs that may run it,
// their environment, its model list and starting it. Blocking calls; any thread.

#include "util/http.hpp"
#include "util/process.hpp"
#include "util/result.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

// The Ollama programs to try, in order: the app-owned one (when installed),
// OLLAMA_BIN (when set and not blank, untrimmed), "ollama" on this process's PATH,
// "/opt/homebrew/bin/ollama", "/usr/local/bin/ollama". A bare name is looked up by
// walking PATH here (absolute folders only) and left out when nothing is found there,
// since a child's program is never looked up by the system.
[[nodiscard]] std::vector<std::string> ollama_cli_candidates();

// Sets OLLAMA_HOST (the base URL without scheme and trailing "/") and OLLAMA_MODELS
// (the models folder) on a child's environment.
void configure_ollama_command(util::SpawnOptions& command, std::string_view base_url);

// A child running `program` with `args` in the current folder, with this process's
// environment and the two Ollama variables on top.
[[nodiscard]] util::SpawnOptions ollama_command(std::string const& program, std::vector<std::string> args,
                                                std::string_view base_url);

// Options of a client for the Ollama server: any address the user set (plain http to
// another machine included; nothing secret is sent), `limit` on the whole exchange.
[[nodiscard]] util::HttpOptions ollama_http_options(std::chrono::milliseconds limit);

// "404 Not Found": the code and, when it has one, the standard reason phrase.
[[nodiscard]] std::string http_status_text(long status);

// One line of the download stream; every field may be missing, unknown keys are ignored.
struct OllamaPullChunk {
    std::optional<std::string> status;
    std::optional<std::string> error;
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> completed;
};
[[nodiscard]] Result<OllamaPullChunk> read_pull_chunk(std::string_view line);

// The installed model names from base + "/api/tags" (2-second limit): each model's
// name, then its model value, each once, in order of first appearance.
[[nodiscard]] Result<std::vector<std::string>> ollama_model_names(std::string_view base_url);

// Done when the server answers; otherwise creates the models folder, installs the
// app-owned runtime when it is missing, starts the first candidate that starts as
// "serve" (never waited for, never stopped) and waits up to 24 × 250 ms for it.
[[nodiscard]] Status ensure_ollama_service(std::string_view base_url);

// "<program>: <cause>" for a candidate that could not be run, with the child module's
// own "failed to start <program>: " taken off, so only the system's text stays.
[[nodiscard]] std::string candidate_failure(std::string const& program, std::string_view error);

}  // namespace build
