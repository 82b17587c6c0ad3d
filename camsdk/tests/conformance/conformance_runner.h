#pragma once
// Each check of a row runs in a process of its own, started from this
// program with the row's simulator and SDK folder in place: the camera's
// threads, files and exit are that process's alone, and a hang ends only it.
// The parent turns the child's verdict into the test's and into the cell of
// the table it prints at the end.

#include <functional>
#include <optional>
#include <vector>
#include <string>

#include "conformance_rows.h"

namespace conformance {

// True in the process that runs a check's body.
bool inChild();

// Runs body for the current test in a child process (or here, in the child);
// records the outcome in the table.
void runCheck(const Row& row, Check check, const std::function<void()>& body);

// In the check's process: a note printed under the table with a pass ("not applicable: ...").
void noteWithPass(const std::string& note);

// The row's live size and region set on an opened camera; an empty text on success.
std::string setLiveSetup(const Row& row, CAM_HANDLE camera);

// The table of every check run so far, a line per row.
std::string resultTable();

// Arguments the child gets besides its test filter (--camera ID).
void setChildArguments(std::vector<std::string> args);

// Runs this program in the row's simulator set-up against `cameraId` as an
// attached camera (--camera), its checks limited by the GoogleTest filter:
// its exit code (none when it hung) and everything it printed.
std::optional<int> runAttached(const Row& row, const std::string& cameraId, const std::string& filter,
                               std::string* output);

// Runs this program as a user may start it: from a folder of no meaning to
// it, with no output folder named (no QZ_OUTPUT_DIR), its checks limited by
// the GoogleTest filter; its exit code (none when it hung) and what it printed.
std::optional<int> runFromElsewhere(const std::string& filter, std::string* output);

// Runs this program again as a plain application in the row's set-up:
// `--exit-with-open-camera MODE@ROW`; its exit code (none when it hung).
std::optional<int> runExitProbe(const Row& row, const std::string& mode, std::string* output);
// The probe's own body: opens the row's camera as the checks do, leaves it
// in MODE and returns from main; the exit code main returns.
int exitWithOpenCamera(const std::string& rowName, const std::string& mode);

}  // namespace conformance
