#pragma once

// The local website AI: the one model it offers and the records the interface gets
// about it. Its Ollama server: ollama_service.hpp; the commands: website_ai_commands.hpp.

#include "build_studio/build_state.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace build {

inline constexpr char unknown_website_ai_model_error[] = "local website AI uses Gemma 4 12B for analysis";

// The one row of the website AI catalogue.
struct WebsiteAiModelDef {
    std::string choice;  // the id stored and sent everywhere
    std::string label;
    std::string model;  // the Ollama model tag
};

// The catalogue row when `text` normalises to its choice, else
// unknown_website_ai_model_error.
[[nodiscard]] Result<WebsiteAiModelDef> website_ai_model_def(std::string_view text);

struct WebsiteAiModelStatus {
    std::string choice;
    std::string label;
    std::string model;
    std::string pull_command;  // "ollama pull " + the tag
    bool installed = false;    // the server listed the tag; false when it is not running
};

struct WebsiteAiStatus {
    bool running = false;  // the server answered the model list
    std::string base_url;
    std::string install_url = "app-managed";
    std::string selected;  // the selected choice id
    std::vector<WebsiteAiModelStatus> models;
    std::string message;  // one sentence for the user
};

enum class PullStatus { starting, downloading, fallback, complete, failed };
[[nodiscard]] std::string_view pull_status_name(PullStatus status);

// One step of a download, the payload of "website-ai:pull-progress".
struct WebsiteAiPullProgress {
    std::string choice;
    std::string model;
    PullStatus status = PullStatus::starting;
    std::string message;
    std::optional<std::uint64_t> completed;
    std::optional<std::uint64_t> total;
    std::optional<double> percent;  // only with both counts and a total above 0
};

// The progress record of `row`, with percent = completed / total * 100 kept within
// 0 to 100 (not rounded) when both counts are there and total is not 0.
[[nodiscard]] WebsiteAiPullProgress website_ai_pull_progress(WebsiteAiModelDef const& row, PullStatus status,
                                                             std::string message,
                                                             std::optional<std::uint64_t> completed = std::nullopt,
                                                             std::optional<std::uint64_t> total = std::nullopt);

// The reply of a finished download; failures are messages, so ok is always true.
struct WebsiteAiPullResult {
    bool ok = true;
    std::string message;
    BuildConfig config;
    WebsiteAiStatus status;
};

// Each with its keys in wire order.
[[nodiscard]] util::Json to_json(WebsiteAiModelStatus const& status);
[[nodiscard]] util::Json to_json(WebsiteAiStatus const& status);
[[nodiscard]] util::Json to_json(WebsiteAiPullProgress const& progress);
[[nodiscard]] util::Json to_json(WebsiteAiPullResult const& result);

}  // namespace build
