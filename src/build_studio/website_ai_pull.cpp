// Downloading the website AI model: through the Ollama server's streamed pull with
// live progress, and, when that fails, through the Ollama command line.

#include "build_studio/ollama_service.hpp"
#include "build_studio/website_ai.hpp"
#include "build_studio/website_ai_paths.hpp"
#include "setup/text.hpp"
#include "util/line_reader.hpp"

#include <algorithm>
#include <exception>

namespace build {
namespace {

using namespace std::chrono_literals;
using Progress = std::function<void(WebsiteAiPullProgress const&)>;

// A model is several gigabytes; the command-line pull gets the same time as the stream.
constexpr std::chrono::milliseconds download_limit = 3600s;

bool is_success(long status) {
    return status >= 200 && status < 300;
}

std::string http_failure(WebsiteAiModelDef const& row, long status, std::string_view body) {
    auto text = "Ollama could not download " + row.model + ": HTTP " + http_status_text(status);
    // `trimmed` is a view into this string, so the cleaned body needs a name that outlives it.
    auto const text_body = util::sanitize_utf8(body);
    auto trimmed = setup::trim(text_body);
    if (!trimmed.empty()) text += " — " + std::string(trimmed);
    return text;
}

// Succeeds only when the head was 2xx, no handler stopped the stream and the last line read
// carried the status "success".
Status download_over_http(std::string const& base, WebsiteAiModelDef const& row, Progress const& progress) {
    auto client = util::HttpClient::create(ollama_http_options(download_limit));
    if (!client) return std::unexpected("could not prepare Ollama download: " + client.error());
    util::Json body = util::Json::object();
    body["model"] = row.model;
    body["stream"] = true;
    util::HttpRequest request{
        "POST", base + "/api/pull", {{"Content-Type", "application/json"}}, util::dump_compact(body)};

    // Still empty after the transfer when no response head arrived, which tells an unreachable
    // server from a broken download.
    std::optional<long> head;
    // The message of a line handler that stopped the stream on purpose.
    std::optional<std::string> failure;
    // Ollama ends a finished download with the status "success"; a body that ends
    // before it (the server stopped, the connection was closed) installed nothing.
    bool finished = false;
    // The handlers run inside the HTTP library's C callbacks, where no exception may
    // pass: one thrown by `progress` stops the transfer and is raised again after it.
    std::exception_ptr progress_error;
    auto report = [&](WebsiteAiPullProgress const& step) {
        try {
            progress(step);
        } catch (...) {
            progress_error = std::current_exception();
        }
    };
    auto stop_with = [&](std::string message) {
        failure = std::move(message);
        return util::StreamControl::stop;
    };
    auto on_line = [&](std::string_view line) {
        // `on_head` returns nothing and cannot stop the transfer itself, so an exception caught
        // during its report takes effect here, at the first line.
        if (progress_error) return util::StreamControl::stop;
        if (util::sanitize_utf8(line) != line)
            return stop_with("Ollama download stream ended unexpectedly: stream did not contain valid UTF-8");
        auto trimmed = setup::trim(line);
        if (trimmed.empty()) return util::StreamControl::keep_going;
        auto chunk = read_pull_chunk(trimmed);
        if (!chunk) return stop_with("could not read Ollama download progress: " + chunk.error());
        // An error can arrive as a line within a stream whose head was 2xx, so the HTTP status
        // alone does not prove a download.
        if (chunk->error) return stop_with("Ollama could not download " + row.model + ": " + *chunk->error);
        // Set anew by each parsed line rather than latched: "success" followed by another status
        // leaves it false. Blank lines return earlier and do not touch it.
        finished = chunk->status == "success";
        report(website_ai_pull_progress(row, PullStatus::downloading,
                                        chunk->status.value_or("Downloading " + row.label), chunk->completed,
                                        chunk->total));
        return progress_error ? util::StreamControl::stop : util::StreamControl::keep_going;
    };
    auto on_head = [&](long status, util::HttpHeaders const&) {
        head = status;
        // A refusal is not reported as progress; its status and body become the error text after
        // the transfer.
        if (is_success(status))
            report(website_ai_pull_progress(row, PullStatus::downloading,
                                            "Downloading " + row.label + " through Ollama."));
    };
    auto outcome = client->stream_lines(request, on_line, on_head);
    // The order runs from the most specific cause to the least: the caller's own exception, then
    // the message a handler left, then what the HTTP client says. Testing `outcome` first could
    // hide the reason for a deliberate stop.
    if (progress_error) std::rethrow_exception(progress_error);
    if (failure) return std::unexpected(std::move(*failure));
    if (!outcome) {
        if (!head) return std::unexpected("Ollama is not running locally: " + outcome.error());
        if (is_success(*head)) return std::unexpected("Ollama download stream ended unexpectedly: " + outcome.error());
        return std::unexpected(http_failure(row, *head, {}));  // the error body could not be read
    }
    if (!is_success(outcome->status)) return std::unexpected(http_failure(row, outcome->status, outcome->error_body));
    if (!finished)
        return std::unexpected(
            std::string("Ollama download stream ended unexpectedly: the download did not report "
                        "success"));
    return {};
}

// Every candidate's failure, joined with " | ", when none of them installs the model.
Status pull_with_cli(std::string const& base, WebsiteAiModelDef const& row) {
    std::string failures;
    // Two failures read "first | second"; with no candidates at all the text stays empty.
    auto remember = [&](std::string text) { failures += (failures.empty() ? "" : " | ") + text; };
    for (auto const& candidate : ollama_cli_candidates()) {
        // The time limit applies to each candidate separately, so several slow ones can together
        // take longer than `download_limit`.
        auto run = util::run_captured(ollama_command(candidate, {"pull", row.model}, base), download_limit);
        if (!run) {
            remember(candidate_failure(candidate, run.error()));
            continue;
        }
        if (run->status.success()) return {};
        // Standard output comes before standard error, and the exit status stands in only when
        // both are blank. The trimmed view is copied into `text` before the joined temporary is
        // gone.
        std::string text(
            setup::trim(util::sanitize_utf8(run->standard_output) + util::sanitize_utf8(run->standard_error)));
        if (text.empty()) text = "exit " + run->status.describe();
        remember(candidate + ": " + text);
    }
    return std::unexpected(failures);
}

}  // namespace

// An unknown model is turned down before any progress is sent. Later failures return their message
// without a "failed" record, which website_ai_pull_command adds.
Result<WebsiteAiPullResult> BuildState::pull_website_ai_model(std::string_view model, Progress const& progress) const {
    auto row = website_ai_model_def(model);
    if (!row) return std::unexpected(row.error());
    // One address serves the service start, the listing and both ways of downloading, so they all
    // concern the same server.
    auto const base = ollama_base_url();
    progress(website_ai_pull_progress(*row, PullStatus::starting,
                                      "Preparing " + row->label + " and the local website AI runtime."));
    if (auto ready = ensure_ollama_service(base); !ready) return std::unexpected(ready.error());

    auto names = ollama_model_names(base);
    // A listing that fails counts as not installed, so the download is still tried. A model
    // already there skips straight to being selected.
    bool const installed = names && std::ranges::find(*names, row->model) != names->end();
    if (!installed) {
        // `downloaded` stays in scope through the fallback, so when the command line fails too,
        // the returned text holds both reasons.
        if (auto downloaded = download_over_http(base, *row, progress); !downloaded) {
            progress(website_ai_pull_progress(*row, PullStatus::fallback,
                                              "Download progress is switching to a compatibility path."));
            if (auto pulled = pull_with_cli(base, *row); !pulled)
                return std::unexpected(downloaded.error() + " Could not prepare local website AI model " + row->model +
                                       ". " + pulled.error());
        }
    }

    // The choice changes only once the model is there, so a failed download leaves the former
    // selection. If saving fails, the call fails although the model stays downloaded.
    auto config = set_website_ai_model(row->choice);
    if (!config) return std::unexpected(config.error());
    // Taken after the selection, so the status in the reply is worked out with the new choice in
    // place.
    auto status = website_ai_status();
    auto message = row->label + " is ready and selected.";
    // The counts 1 and 1 make percent 100, also when nothing had to be downloaded. `message` is
    // copied here because the result below moves it away.
    progress(website_ai_pull_progress(*row, PullStatus::complete, message, 1, 1));
    return WebsiteAiPullResult{true, std::move(message), std::move(*config), std::move(status)};
}

}  // namespace build
