#pragma once

#include <filesystem>
#include <string>

namespace build {

// The local model server's address, e.g. "http://127.0.0.1:11435": always with
// a scheme, never with a trailing "/"; read anew on every call.
[[nodiscard]] std::string ollama_base_url();

// Where the website AI's models live: <data>/ai-models/ollama.
[[nodiscard]] std::filesystem::path website_ai_ollama_models_dir();

}  // namespace build
