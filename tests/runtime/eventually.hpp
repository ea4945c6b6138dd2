#pragma once

#include <chrono>
#include <thread>

// Polls `condition` until it holds or a generous bound passes; returns
// whether it held. The bound only keeps a broken build from hanging: tests
// never assert how long anything took.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    auto const give_up = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Upper bounds for waits that must succeed, and for waits that must time out.
inline constexpr std::chrono::seconds kGenerous{10};
inline constexpr std::chrono::milliseconds kShort{50};
