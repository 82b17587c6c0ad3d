#pragma once

#include <string>

namespace qzbridge {

// Names the calling thread as the system shows it (/proc/<pid>/task/<tid>/comm,
// top -H), cut to the 15 characters the system keeps. Threads a thread starts
// inherit its name.
void nameThisThread(const std::string& name);

// The calling thread's name as the system shows it.
std::string thisThreadName();

}  // namespace qzbridge
