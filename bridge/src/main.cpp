#include <spdlog/spdlog.h>

#include <cstdlib>
#include <iostream>

#include "platform/broken_pipe.h"
#include "platform/large_buffer.h"
#include "qzbridge/host_protocol.h"
#include "qzbridge/host_session.h"
#include "qzbridge/logging.h"

int main() {
  // Live frames are megabytes each, made on one thread and freed on another many
  // times a second. Keep freed frame memory for the next frame: handing it back to
  // the system each time costs a page fault per 4 KiB when the next frame arrives.
  // A few heaps for all threads: each camera connection's threads would otherwise
  // leave a heap of their own behind, holding its frames' pages.
  platform::setHeapPolicy({32 << 20, 128 << 20, 4});
  // Standard output carries host replies only; make sure nothing logs there.
  qzbridge::getLogger("qzbridge");
  std::ios::sync_with_stdio(false);
  // A host that stops reading makes the next reply fail; the loop ends on that as
  // on the end of its input, with a clean stop.
  platform::failWritesToClosedPipes();
  int code = 0;
  bool commandLeftRunning = false;
  {
    qzbridge::HostSession session;
    code = qzbridge::runHostLoop(std::cin, std::cout, session);
    commandLeftRunning = session.leftCommandRunning();
  }
  if (commandLeftRunning) {
    // A camera command never ended: the libraries' clean-up at exit could wait on it.
    std::cout.flush();
    spdlog::shutdown();
    std::_Exit(code);
  }
  return code;
}
