#pragma once

#include "preview/outgoing_answer.hpp"
#include "util/fd.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace preview {

using PreviewClock = std::chrono::steady_clock;

// One of the connections the preview server counts as held, given back
// however its connection goes. Move-only.
class HeldCount {
public:
    HeldCount() = default;
    explicit HeldCount(std::atomic<std::size_t>& count) : count_(&count) { ++count; }
    HeldCount(HeldCount&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}
    HeldCount& operator=(HeldCount&& other) noexcept {
        give_back();
        count_ = std::exchange(other.count_, nullptr);
        return *this;
    }
    HeldCount(HeldCount const&) = delete;
    HeldCount& operator=(HeldCount const&) = delete;
    ~HeldCount() { give_back(); }

private:
    void give_back() {
        if (count_) --*count_;
        count_ = nullptr;
    }
    std::atomic<std::size_t>* count_ = nullptr;
};

// What a connection waits for while it waits on its client.
enum class Stage { head, answer, linger };

// A connection and how far it has come.
struct Client {
    HeldCount held;  // first, so that it is given back once the descriptors below are closed
    util::Fd connection;
    std::uint64_t id = 0;  // its number in the shared set, kept once it has been there
    Stage stage = Stage::head;
    std::string head;  // what has arrived of it; whole once it is answered
    bool too_large = false;
    bool rest = false;                     // bytes came after the head
    std::optional<OutgoingAnswer> answer;  // from the answer stage on, with the file it serves
    std::size_t drained = 0;               // bytes read away after the answer
    PreviewClock::time_point deadline;     // for the stage it is in
};

enum class Head { whole, too_large, pending, failed };

// Reads what has arrived of the request head onto `bytes`, without waiting:
// the head is whole at its empty line or at the end of the client's stream;
// `rest` tells whether more came after it.
[[nodiscard]] Head read_arrived(int connection, std::string& bytes, bool& rest);

// Milliseconds from now until `then`, rounded up, so that a wait ends at or after it.
[[nodiscard]] int milliseconds_until(PreviewClock::time_point then, PreviewClock::time_point now);

// Makes an event counter readable.
void ring(int event);

}  // namespace preview
