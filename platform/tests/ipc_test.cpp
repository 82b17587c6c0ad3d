#include <gtest/gtest.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/shared_memory.h"
#include "platform/testkit/hostile_files.h"

using namespace std::chrono_literals;
using platform::IoStatus;
using platform::NamedPipe;

namespace {

std::string uniqueName(const char* what) { return std::string("qz-test-") + what + "-" + std::to_string(getpid()); }

// Reads exactly n bytes or fails.
bool readAll(NamedPipe& pipe, void* buffer, std::size_t n) {
  auto p = static_cast<std::uint8_t*>(buffer);
  while (n) {
    std::size_t got = 0;
    if (pipe.read(p, n, &got, 5000ms) != IoStatus::Success) return false;
    p += got;
    n -= got;
  }
  return true;
}

// Another process writes through the client end when started with this variable set.
const bool wroteAsChild = [] {
  if (const char* name = std::getenv("QZ_PIPE_WRITE")) {
    if (!NamedPipe::waitForInstance(name, 5000ms)) std::_Exit(2);
    auto pipe = NamedPipe::open(name);
    const char text[] = "from the other process";
    std::_Exit(pipe && pipe->write(text, sizeof text) == IoStatus::Success ? 0 : 3);
  }
  return false;
}();

TEST(NamedPipe, ClientsFindTheServerTheOneInstanceAndItsBusyState) {
  const std::string path = "\\\\.\\pipe\\" + uniqueName("pipe");
  IoStatus why{};
  EXPECT_FALSE(NamedPipe::open(path, &why));
  EXPECT_EQ(why, IoStatus::NotFound);
  EXPECT_FALSE(NamedPipe::waitForInstance(path, 1000ms));  // nothing to wait for: at once

  auto server = NamedPipe::create(path);
  ASSERT_TRUE(server);
  EXPECT_TRUE(NamedPipe::waitForInstance(path, 0ms));
  auto client = NamedPipe::open(path, &why);
  ASSERT_TRUE(client);
  platform::Event connected(platform::Event::Reset::Manual);
  platform::Overlapped ov{&connected, nullptr};
  const IoStatus c = server->connect(ov);
  EXPECT_TRUE(c == IoStatus::Success || c == IoStatus::Pending);
  ASSERT_TRUE(connected.wait(5000ms));
  EXPECT_TRUE(server->isConnected());
  EXPECT_EQ(server->connect(ov), IoStatus::Success);  // connected already: at once

  // The instance is taken: a second client is told so and may wait.
  EXPECT_FALSE(NamedPipe::open(path, &why));
  EXPECT_EQ(why, IoStatus::Busy);
  EXPECT_FALSE(NamedPipe::waitForInstance(path, 50ms));

  // Byte mode: two writes may arrive as one read; both directions work.
  ASSERT_EQ(client->write("abc", 3), IoStatus::Success);
  ASSERT_EQ(client->write("de", 2), IoStatus::Success);
  char five[5];
  ASSERT_TRUE(readAll(*server, five, 5));
  EXPECT_EQ(std::string(five, 5), "abcde");
  ASSERT_EQ(server->write("xy", 2), IoStatus::Success);
  char two[2];
  ASSERT_TRUE(readAll(*client, two, 2));
  EXPECT_EQ(std::string(two, 2), "xy");

  // Dropping the client frees the instance for the next one.
  std::thread freeing([&] {
    std::this_thread::sleep_for(30ms);
    server->disconnect();
  });
  EXPECT_TRUE(NamedPipe::waitForInstance(path, 5000ms));
  freeing.join();
  std::size_t got = 0;
  char byte;
  EXPECT_EQ(client->read(&byte, 1, &got, 1000ms), IoStatus::Failed);  // the server dropped it
  EXPECT_TRUE(NamedPipe::open(path));
  server.reset();
  EXPECT_FALSE(NamedPipe::open(path, &why));
  EXPECT_EQ(why, IoStatus::NotFound);
}

TEST(NamedPipe, ReadsEndByTimeOutCancelOrTheOtherEndClosing) {
  const std::string path = uniqueName("reads");
  auto server = NamedPipe::create(path);
  ASSERT_TRUE(server);
  auto client = NamedPipe::open(path);
  ASSERT_TRUE(client);
  platform::Event connected(platform::Event::Reset::Manual);
  platform::Overlapped ov{&connected, nullptr};
  server->connect(ov);
  ASSERT_TRUE(connected.wait(5000ms));

  char buf[16];
  std::size_t got = 99;
  EXPECT_EQ(client->read(buf, sizeof buf, &got, 20ms), IoStatus::Pending);
  EXPECT_EQ(got, 0u);
  std::thread canceller([&] {
    std::this_thread::sleep_for(30ms);
    client->cancel();
  });
  EXPECT_EQ(client->read(buf, sizeof buf, &got, platform::kInfinite), IoStatus::Cancelled);
  canceller.join();

  // Overlapped reads on the server: one cancelled alone, the next gets data.
  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped rd{&done, nullptr};
  ASSERT_EQ(server->read(buf, sizeof buf, rd), IoStatus::Pending);
  EXPECT_FALSE(done.wait(20ms));
  EXPECT_TRUE(platform::DeviceHandle::cancel(rd));
  EXPECT_EQ(platform::DeviceHandle::result(rd, nullptr, false), IoStatus::Cancelled);
  ASSERT_EQ(server->read(buf, sizeof buf, rd), IoStatus::Pending);
  ASSERT_EQ(client->write("hello", 5), IoStatus::Success);
  ASSERT_TRUE(done.wait(5000ms));
  EXPECT_EQ(platform::DeviceHandle::result(rd, &got, false), IoStatus::Success);
  EXPECT_EQ(std::string(buf, got), "hello");

  ASSERT_EQ(server->read(buf, sizeof buf, rd), IoStatus::Pending);
  client.reset();
  ASSERT_TRUE(done.wait(5000ms));
  EXPECT_EQ(platform::DeviceHandle::result(rd, &got, false), IoStatus::Failed);
  EXPECT_EQ(got, 0u);
}

// A server that takes no client (its program stopped by a signal): clients
// queue until its queue is full and are then told Busy, none waits, and a
// queued client is not taken. Taken later, the client reads what the server
// writes, blocking or overlapped, and nothing else.
TEST(NamedPipe, AServerThatTakesNoClientHoldsNoOpenAndLeavesItsClientsUntaken) {
  const std::string path = uniqueName("untaken");
  auto server = NamedPipe::create(path);
  ASSERT_TRUE(server);
  platform::Event connected(platform::Event::Reset::Manual);
  platform::Overlapped ov{&connected, nullptr};
  std::vector<std::unique_ptr<NamedPipe>> queued;
  IoStatus why{};
  for (int i = 0; i < 8 && (queued.empty() || queued.back()); ++i) {
    auto open = std::async(std::launch::async, [&] { return NamedPipe::open(path, &why); });
    if (open.wait_for(2000ms) != std::future_status::ready) {
      ADD_FAILURE() << "open " << i << " waits for the server";
      server->connect(ov);  // lets it go
      open.wait();
      return;
    }
    queued.push_back(open.get());
  }
  ASSERT_GE(queued.size(), 2u);
  EXPECT_FALSE(queued.back()) << "the server's queue never filled";
  EXPECT_EQ(why, IoStatus::Busy);
  queued.pop_back();
  EXPECT_FALSE(queued[0]->waitTaken(100ms));
  EXPECT_FALSE(queued[1]->waitTaken(0ms));

  // The first is taken; it may read before that, and the overlapped read waits on past the taking.
  char buf[16];
  std::size_t got = 0;
  platform::Event done(platform::Event::Reset::Manual);
  platform::Overlapped rd{&done, nullptr};
  ASSERT_EQ(queued[0]->read(buf, sizeof buf, rd), IoStatus::Pending);
  server->connect(ov);
  ASSERT_TRUE(connected.wait(5000ms));
  EXPECT_TRUE(queued[0]->waitTaken(5000ms));
  EXPECT_FALSE(done.wait(50ms)) << "the read ended with no data";
  ASSERT_EQ(server->write("xy", 2), IoStatus::Success);
  ASSERT_TRUE(done.wait(5000ms));
  ASSERT_EQ(platform::DeviceHandle::result(rd, &got, false), IoStatus::Success);
  std::string text(buf, got);
  ASSERT_EQ(server->write("z", 1), IoStatus::Success);
  while (text.size() < 3 && queued[0]->read(buf, sizeof buf, &got, 5000ms) == IoStatus::Success) text.append(buf, got);
  EXPECT_EQ(text, "xyz");
}

TEST(NamedPipe, LargeTransfersArriveIntactAndAnotherProcessCanConnect) {
  ASSERT_FALSE(wroteAsChild);
  const std::string path = uniqueName("big");
  auto server = NamedPipe::create(path);
  ASSERT_TRUE(server);
  {
    auto client = NamedPipe::open(path);
    ASSERT_TRUE(client);
    platform::Overlapped ov;
    server->connect(ov);
    std::vector<std::uint32_t> sent(3 << 20);
    std::iota(sent.begin(), sent.end(), 7u);
    std::thread writer([&] { EXPECT_EQ(client->write(sent.data(), sent.size() * 4), IoStatus::Success); });
    std::vector<std::uint32_t> received(sent.size());
    EXPECT_TRUE(readAll(*server, received.data(), received.size() * 4));
    writer.join();
    EXPECT_EQ(received, sent);
  }
  server->disconnect();

  const std::string cmd = "QZ_PIPE_WRITE=" + path + " /proc/" + std::to_string(getpid()) + "/exe &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  platform::Event connected(platform::Event::Reset::Manual);
  platform::Overlapped ov{&connected, nullptr};
  server->connect(ov);
  ASSERT_TRUE(connected.wait(10000ms));
  char text[23];
  ASSERT_TRUE(readAll(*server, text, sizeof text));
  EXPECT_STREQ(text, "from the other process");
}

// A section of the name another user could have made first, here one that others may
// open, is neither opened nor taken for this user's own.
TEST(SharedMemory, AnObjectOthersMayOpenIsNotTaken) {
  const std::string name = uniqueName("shm");
  const char* ns = std::getenv("QZ_IPC_NAMESPACE");
  const std::string system = "/qz." + std::to_string(::getuid()) + "." + (ns && *ns ? std::string(ns) + "." : "") +
                             "shm." + name;
  const int fd = ::shm_open(system.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(::fchmod(fd, 0666), 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  ::close(fd);
  std::string error;
  EXPECT_FALSE(platform::SharedMemory::create(name, 4096, &error));
  EXPECT_EQ(error, "the shared memory of that name is not this user's own");
  EXPECT_FALSE(platform::SharedMemory::open(name));
  ::shm_unlink(system.c_str());
  EXPECT_TRUE(platform::SharedMemory::create(name, 4096));
  platform::SharedMemory::remove(name);
}

TEST(SharedMemory, CreatedOpenedGrownAndRemovedByName) {
  const std::string name = uniqueName("shm");
  platform::SharedMemory::remove(name);
  EXPECT_FALSE(platform::SharedMemory::open(name));
  auto first = platform::SharedMemory::create(name, 3000);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 3000u);
  std::memset(first->data(), 0x5A, 3000);
  auto second = platform::SharedMemory::open(name);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->size(), 3000u);
  EXPECT_EQ(second->data()[2999], 0x5A);

  // Asked for more than it holds: it grows, and never maps less than asked.
  auto bigger = platform::SharedMemory::create(name, 10000);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(bigger->size(), 10000u);
  EXPECT_EQ(bigger->data()[0], 0x5A);
  bigger->data()[9999] = 1;
  EXPECT_EQ(platform::SharedMemory::create(name, 100)->size(), 10000u);

  EXPECT_TRUE(platform::SharedMemory::remove(name));
  EXPECT_FALSE(platform::SharedMemory::open(name));
  EXPECT_EQ(first->data()[0], 0x5A);  // mappings outlive the name
  std::string error;
  EXPECT_FALSE(platform::SharedMemory::create("../x", 10, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::SharedMemory::create(name, 0));
}

// What another user may leave at a named event's name before its owner first
// makes it (the name is easy to guess, in a folder anyone may write): an empty
// file, which mapped would end the owner's process at its first signal, or a
// semaphore counted up to the most it holds, which the owner's drain of old
// signals would spin on. Neither is taken, nor a semaphore of the user's own
// that others may open; once the name is free the event is made as ever.
TEST(NamedEvent, AnObjectPlantedAtTheNameIsRefused) {
  const std::string name = uniqueName("event");
  const char* ns = std::getenv("QZ_IPC_NAMESPACE");
  const std::string file = "/dev/shm/sem.qz." + std::to_string(::getuid()) + "." +
                           (ns && *ns ? std::string(ns) + "." : "") + name;
  const uid_t other = ::geteuid() == 0 ? 65534 : ::getuid();  // another user's where the test may make one
  const struct {
    const char* what;
    bool semaphore;
    uid_t owner;
  } cases[] = {{"an empty file open to all", false, other},
               {"a semaphore at its most, open to all", true, other},
               {"this user's semaphore, open to all", true, ::getuid()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    if (c.semaphore) {
      ASSERT_EQ(::ftruncate(fd, sizeof(sem_t)), 0);
      void* p = ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ASSERT_NE(p, MAP_FAILED);
      ASSERT_EQ(::sem_init(static_cast<sem_t*>(p), 1, SEM_VALUE_MAX), 0);
      ::munmap(p, sizeof(sem_t));
    }
    ASSERT_EQ(::fchown(fd, c.owner, static_cast<gid_t>(-1)), 0);
    ::close(fd);
    const auto run = platform::testkit::runInChild([&] {
      std::string error;
      auto made = platform::NamedEvent::create(name, &error);
      if (made) {
        // As the simulator starts its trigger: a signal, then old signals drained.
        made->set();
        for (int drained = 0; made->wait(0ms) && drained < 100000; ++drained) {
        }
      }
      std::fprintf(stderr, "%s: %s\n", made ? "taken" : "refused", error.c_str());
      return !made && error == "the event of that name is not this user's own" && !platform::NamedEvent::open(name);
    });
    EXPECT_TRUE(run.passed) << platform::testkit::describe(run);
    ::unlink(file.c_str());
  }
  auto event = platform::NamedEvent::create(name);
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->set());
  EXPECT_TRUE(event->wait(0ms));
  EXPECT_FALSE(event->wait(0ms));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_TRUE(platform::NamedEvent::remove(name));
}

}  // namespace
