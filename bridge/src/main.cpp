#include <iostream>

#include "qzbridge/host_protocol.h"
#include "qzbridge/host_session.h"
#include "qzbridge/logging.h"

int main() {
  // Standard output carries host replies only; make sure nothing logs there.
  qzbridge::getLogger("qzbridge");
  std::ios::sync_with_stdio(false);
  int code = 0;
  {
    qzbridge::HostSession session;
    code = qzbridge::runHostLoop(std::cin, std::cout, session);
  }
  return code;
}
