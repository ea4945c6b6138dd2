#pragma once

#include <expected>
#include <string>

// A value or a message string: the one way errors cross an area border.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;
