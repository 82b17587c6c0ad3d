#include "board_thread.h"

#include "boardlayer/mal_types.h"
#include "platform/events.h"
#include "platform/message_queue.h"

namespace boardlayer {

void stopBoardThread(std::unique_ptr<std::thread>& thread, const ThreadStop& how) {
  if (!thread) return;
  const int32_t saved = how.stopFlag ? how.stopFlag->exchange(1) : 0;
  if (how.wake) {
    how.wake->set();
  } else if (how.threadId) {
    if (const uint32_t id = how.threadId->load()) platform::postThreadMessage(id, WM_MAL_QUIT, 0, 0);
  }
  if (thread->get_id() == std::this_thread::get_id())
    thread->detach();  // it ends when it returns to its loop
  else
    thread->join();
  thread.reset();
  if (how.threadId) *how.threadId = 0;
  if (how.stopFlag && how.restoreFlag) *how.stopFlag = saved;
}

}  // namespace boardlayer
