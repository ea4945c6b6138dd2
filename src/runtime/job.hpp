#pragma once

#include <exception>
#include <functional>
#include <string>

namespace runtime {

// A unit of work handed to an executor (TaskPool, SerialExecutor). Executors
// take it by rvalue reference and move from it only when they accept it, so
// a caller whose job was refused still owns it (spawn_on relies on that to
// report the refusal instead of a generic "dropped").
using Job = std::move_only_function<void()>;

// A short text for a failure caught as `error`: what() of a std::exception,
// otherwise a fixed sentence. Any thread.
[[nodiscard]] std::string describe_exception(std::exception_ptr const& error);

// Runs a bare job and keeps any exception from leaving it: an executor
// thread must survive a throwing job, and a bare job has nobody to report
// to, so the failure is written to standard error. Jobs made by spawn_on
// never throw; they hand failures to their Task.
void run_job(Job& job) noexcept;

}  // namespace runtime
