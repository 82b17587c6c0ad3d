#pragma once
// Ending one of a board's own threads (event, indirect-call, message, capture,
// echo-back and line-scan worker threads), the same way everywhere.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {
class Event;
}

namespace boardlayer {

class Departures;

struct ThreadStop {
  std::atomic<int32_t>* stopFlag = nullptr;  // raised before the thread is woken
  std::atomic<uint32_t>* threadId = nullptr;  // its queue gets WM_MAL_QUIT; cleared at the end
  platform::Event* wake = nullptr;            // set instead, for a thread that waits on events
  bool restoreFlag = false;                   // for a flag the object's other loops share
  Departures* departures = nullptr;           // the board's record of the threads let go
};

// Raises the stop flag, wakes the thread and waits until it has ended; a
// thread that stops itself is let go rather than waited for, and noted in the
// board's departures. The handle is then released. Nothing happens when there
// is no thread.
void stopBoardThread(std::unique_ptr<std::thread>& thread, const ThreadStop& how);

// True on a board thread that stopped itself: once the callback it is in
// returns, its loop ends at once and touches nothing more of what the stop freed.
bool stoppedItself();

// Exits (and releases) of a board run one at a time: a second caller waits
// for the first. A board's own thread (inside its callback) never waits for
// the turn: the exit under way is stopping that very thread, so it leaves
// what it came for to that one (false: no turn taken).
bool takeTurn(bool onBoardThread, std::unique_lock<std::mutex>& turn);

}  // namespace boardlayer
