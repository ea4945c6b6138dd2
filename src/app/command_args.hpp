#pragma once

#include "browser/browser_menu_item.hpp"
#include "build_studio/build_request.hpp"
#include "shell/invoke.hpp"
#include "util/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Reads one command's payload arguments by the rules of their kinds. The
// failure names the key and the command, with the reason.
class CommandArgs {
public:
    // `payload` is none when the page sent something that is not JSON.
    CommandArgs(std::string_view command, std::optional<shell::Json> const& payload);

    [[nodiscard]] Result<std::string> text(std::string_view key) const;
    [[nodiscard]] Result<std::optional<std::string>> optional_text(std::string_view key) const;
    [[nodiscard]] Result<std::vector<std::string>> text_list(std::string_view key) const;
    [[nodiscard]] Result<double> number(std::string_view key) const;
    [[nodiscard]] Result<std::uint64_t> unsigned_integer(std::string_view key) const;
    [[nodiscard]] Result<std::vector<build::BuildRequest>> build_requests(std::string_view key) const;
    [[nodiscard]] Result<std::vector<browser::BrowserMenuItem>> menu_items(std::string_view key) const;

private:
    // The member, or the reason it cannot be read (absent or null).
    [[nodiscard]] Result<shell::Json const*> member(std::string_view key) const;
    [[nodiscard]] std::string invalid(std::string_view key, std::string_view reason) const;

    std::string command_;
    std::optional<shell::Json> const& payload_;
};

}  // namespace app
