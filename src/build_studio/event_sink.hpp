#pragma once

#include "build_studio/job_info.hpp"
#include "shell/app.hpp"

#include <string>
#include <string_view>

namespace build {

// Where Build Studio reports: every output line of a builder and every job change.
// Called from any worker thread.
class EventSink {
public:
    virtual ~EventSink() = default;
    // stream: "stdout" or "stderr".
    virtual void log(std::string const& job_id, std::string_view stream, std::string const& line) = 0;
    // The complete record after a change.
    virtual void status(JobInfo const& job) = 0;
};

// The application's sink: lines become "build:log"; a job change goes to the
// status-bar menu first and then out as "build:status". Emit failures are ignored.
class AppEventSink final : public EventSink {
public:
    explicit AppEventSink(shell::App const& app) : app_(app) {}
    void log(std::string const& job_id, std::string_view stream, std::string const& line) override;
    void status(JobInfo const& job) override;

private:
    shell::WeakApp app_;  // the application owns this sink through Build Studio's state
};

}  // namespace build
