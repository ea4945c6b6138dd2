#pragma once

#include <string>

namespace build {

// One prospect to build.
struct BuildRequest {
    std::string prospect_id;
    std::string prospect_name;
};

}  // namespace build
