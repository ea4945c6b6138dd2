#pragma once

#include "build_studio/build_state.hpp"

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace build {

// The running builder groups of this process are also kept in a small file of the
// application data folder, so that a start after this process ended without ending
// them (its group watch killed too) can end them.
[[nodiscard]] std::filesystem::path groups_file(std::filesystem::path const& app_data);

// Records the job's builder, which leads its own group and is not reaped yet, in the
// pid table, the group watch and the file. Once the state is shut down the file is
// left to shutdown (see rewrite_groups_file).
void track_group(BuildState const& state, std::string const& job_id, pid_t leader);
// Forgets the job's builder; called before its leader is reaped.
void forget_group(BuildState const& state, std::string const& job_id);
// Writes the file from the pid table when a change made after shutdown began is not in
// it yet. Shutdown's last word on it, once its tasks have ended.
void rewrite_groups_file(BuildState const& state);

// Start-up: ends every builder group recorded by an application that no longer runs.
// A recorded pid that now names a later process is never signalled.
void end_leftover_groups(std::filesystem::path const& app_data);

}  // namespace build
