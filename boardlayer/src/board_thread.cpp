#include "board_thread.h"

#include "boardlayer/CommandLock.h"
#include "boardlayer/mal_types.h"
#include "platform/events.h"
#include "platform/message_queue.h"

namespace boardlayer {

namespace {
thread_local bool t_stoppedItself = false;
}  // namespace

bool stoppedItself() { return t_stoppedItself; }

bool takeTurn(bool onBoardThread, std::unique_lock<std::mutex>& turn) {
  if (onBoardThread) return turn.try_lock();
  turn.lock();
  return true;
}

void stopBoardThread(std::unique_ptr<std::thread>& thread, const ThreadStop& how) {
  if (!thread) return;
  const int32_t saved = how.stopFlag ? how.stopFlag->exchange(1) : 0;
  if (how.wake) {
    how.wake->set();
  } else if (how.threadId) {
    if (const uint32_t id = how.threadId->load()) platform::postThreadMessage(id, WM_MAL_QUIT, 0, 0);
  }
  if (thread->get_id() == std::this_thread::get_id()) {
    // A thread never waits for itself: it ends when it returns to its loop.
    thread->detach();
    t_stoppedItself = true;
    if (how.departures) how.departures->letGo();
  } else {
    thread->join();
  }
  thread.reset();
  if (how.threadId) *how.threadId = 0;
  if (how.stopFlag && how.restoreFlag) *how.stopFlag = saved;
}

}  // namespace boardlayer
