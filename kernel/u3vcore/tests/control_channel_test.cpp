// The control channel against the simulated camera: its acknowledges,
// faults, splitting, request ids and the read and write memory records.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "bytes.h"
#include "requests.h"
#include "sim_camera.h"
#include "u3vsim.h"

namespace {

using namespace std::chrono_literals;
using u3vtest::SimCamera;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kSiControl = 0x20004, kUserData = 0x400000;
constexpr NTSTATUS kTimeout = static_cast<NTSTATUS>(0xC00000B5u);

std::string vendorOf(SimCamera& camera, NTSTATUS* status = nullptr) {
  char name[64] = {};
  std::uint32_t done = 0;
  const NTSTATUS s = u3v::ReadMemory(&camera.control(), 0x004, name, 64, &done);
  if (status) *status = s;
  return name;
}

TEST(ControlChannel, ReadsFirstThenWritesWithAcknowledgedCounts) {
  SimCamera camera("vendor=Acme");
  ASSERT_TRUE(camera.ready());
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  const std::uint32_t on = 1;
  std::uint32_t done = 0;
  EXPECT_EQ(u3v::WriteMemory(&camera.control(), kSiControl, &on, 4, &done), STATUS_INVALID_PARAMETER);  // id 0 is a read's
  NTSTATUS status = 0;
  EXPECT_EQ(vendorOf(camera, &status), "Acme");
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(u3v::WriteMemory(&camera.control(), kSiControl, &on, 4, &done), STATUS_SUCCESS);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(camera.count("READMEM 4 40 0"), 1);
  EXPECT_EQ(camera.count("WRITEMEM 20004 4 1"), 1);
  EXPECT_EQ(u3v::ReadMemory(&camera.control(), 0x004, nullptr, 4, &done), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(u3v::ReadMemory(&camera.control(), 0x7000000, &done, 4, &done), STATUS_UNSUCCESSFUL);  // camera refused
  ASSERT_EQ(u3v::CtrlCh_Close(&camera.control()), STATUS_SUCCESS);
  EXPECT_EQ(u3v::ReadMemory(&camera.control(), 0x004, &done, 4, &done), STATUS_ACCESS_DENIED);
}

TEST(ControlChannel, PendingAckExtendsTheWaitWithoutResending) {
  SimCamera camera("vendor=Acme");
  ASSERT_EQ(camera.openControl(100), STATUS_SUCCESS);
  ASSERT_EQ(u3vsim_fault(camera.id(), "pending_ack=300", 1), 0);  // the answer follows after 150 ms
  const auto start = Clock::now();
  NTSTATUS status = 0;
  EXPECT_EQ(vendorOf(camera, &status), "Acme");
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_GE(Clock::now() - start, 140ms);
  EXPECT_EQ(camera.count("READMEM 4 40"), 1);
}

TEST(ControlChannel, NoAcknowledgeResendsOnceWithTheSameIdThenTimesOut) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(100), STATUS_SUCCESS);
  ASSERT_EQ(u3vsim_fault(camera.id(), "no_ack", 2), 0);
  const auto start = Clock::now();
  NTSTATUS status = 0;
  vendorOf(camera, &status);
  EXPECT_EQ(status, kTimeout);
  EXPECT_GE(Clock::now() - start, 190ms);
  EXPECT_EQ(camera.count("READMEM 4 40 0"), 2);
  EXPECT_EQ(vendorOf(camera, &status), "Tavren");  // the next one goes through with the next id
  EXPECT_EQ(camera.count("READMEM 4 40 1"), 1);
}

// An acknowledge the camera holds back blocks the transfer it would end and
// every answer behind it: the time-out takes the control-in transfers back and
// submits them again, so the resend is answered and so is every later call.
TEST(ControlChannel, AHeldBackAcknowledgeCostsOneResendAndNothingAfter) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(100), STATUS_SUCCESS);
  ASSERT_EQ(u3vsim_fault(camera.id(), "hold_ack", 1), 0);
  NTSTATUS status = 0;
  EXPECT_EQ(vendorOf(camera, &status), "Tavren");
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(camera.count("READMEM 4 40 0"), 2);  // sent, then resent with its id
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(vendorOf(camera, &status), "Tavren") << i;
    EXPECT_EQ(status, STATUS_SUCCESS) << i;
    EXPECT_LT(Clock::now() - start, 90ms) << i;
  }
}

// Acknowledges the channel must ignore: the call times out after its resend.
class IgnoredAcks : public testing::TestWithParam<const char*> {};

TEST_P(IgnoredAcks, TimeOut) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(80), STATUS_SUCCESS);
  ASSERT_EQ(u3vsim_fault(camera.id(), GetParam(), 2), 0);
  NTSTATUS status = 0;
  vendorOf(camera, &status);
  EXPECT_EQ(status, kTimeout);
  EXPECT_EQ(camera.count("READMEM 4 40 0"), 2);
}

INSTANTIATE_TEST_SUITE_P(ControlChannel, IgnoredAcks,
                         testing::Values("wrong_id", "wrong_length", "ack_id=0x0807", "ack_id=0x0803"));

TEST(ControlChannel, SplitsByTheCameraLengthsAndAdvancesByWhatWasDone) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(500), STATUS_SUCCESS);
  std::vector<std::uint8_t> out(100000), in(100000);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  vendorOf(camera);  // request id 0 goes to a read
  std::uint32_t done = 0;
  ASSERT_EQ(u3v::WriteMemory(&camera.control(), kUserData, out.data(), 100000, &done), STATUS_SUCCESS);
  EXPECT_EQ(done, 100000u);
  EXPECT_EQ(camera.count("WRITEMEM"), 100);  // pieces of 1024 - 20
  ASSERT_EQ(u3v::ReadMemory(&camera.control(), kUserData, in.data(), 100000, &done), STATUS_SUCCESS);
  EXPECT_EQ(done, 100000u);
  EXPECT_TRUE(in == out);
  EXPECT_EQ(camera.count("READMEM 4"), 98 + 1);  // pieces of 1036 - 12, behind the vendor read
  for (std::uint32_t k : {0u, 1u, 50u, 96u})
    EXPECT_EQ(camera.count("READMEM " + [&] {
      char a[32];
      std::snprintf(a, sizeof a, "%x 400 ", 0x400000 + 0x400 * k);
      return std::string(a);
    }()), 1) << k;
  EXPECT_EQ(camera.count("READMEM 418400 2a0 "), 1);  // the last 672 bytes
}

TEST(ControlChannel, AWriteAckWithoutScdCountsTheWholePiece) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  vendorOf(camera);
  ASSERT_EQ(u3vsim_fault(camera.id(), "empty_write_ack", 1), 0);
  const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  std::uint32_t done = 0;
  EXPECT_EQ(u3v::WriteMemory(&camera.control(), kUserData, data, 6, &done), STATUS_SUCCESS);
  EXPECT_EQ(done, 6u);
}

// A piece acknowledged with nothing done ends a split request instead of
// asking again for ever.
struct ZeroCase {
  bool write;
  std::uint32_t length;
  NTSTATUS status;
  std::uint32_t done;
};

class ZeroBytesDone : public testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroBytesDone, EndsTheRequest) {
  const auto& c = GetParam();
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  vendorOf(camera);
  std::vector<std::uint8_t> buffer(c.length, 0x5A);
  std::uint32_t done = 0;
  // The first piece goes through, the second is acknowledged with 0 bytes.
  const auto call = [&] {
    return c.write ? u3v::WriteMemory(&camera.control(), kUserData, buffer.data(), c.length, &done)
                   : u3v::ReadMemory(&camera.control(), kUserData, buffer.data(), c.length, &done);
  };
  ASSERT_EQ(u3vsim_fault(camera.id(), "ack_bytes=0", 1), 0);
  EXPECT_EQ(call(), c.status);
  EXPECT_EQ(done, c.done);
}

INSTANTIATE_TEST_SUITE_P(ControlChannel, ZeroBytesDone,
                         testing::Values(ZeroCase{false, 3000, STATUS_UNSUCCESSFUL, 0},
                                         ZeroCase{true, 3000, STATUS_UNSUCCESSFUL, 0},
                                         ZeroCase{false, 1000, STATUS_SUCCESS, 0}));  // one piece: as acknowledged

TEST(ControlChannel, RequestIdsWrapFromFFFFToOne) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  vendorOf(camera);
  camera.control().nextRequestId = 0xFFFF;
  vendorOf(camera);
  vendorOf(camera);
  EXPECT_EQ(camera.count("READMEM 4 40 ffff"), 1);
  EXPECT_EQ(camera.count("READMEM 4 40 1"), 1);
  EXPECT_EQ(camera.count("READMEM 4 40 0"), 1);  // only the very first
}

TEST(ControlChannel, ACallerBehindAPendingTransactionIsTurnedAwayBusy) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(100), STATUS_SUCCESS);
  vendorOf(camera);
  ASSERT_EQ(u3vsim_fault(camera.id(), "pending_ack=1000", 1), 0);  // answered after 500 ms
  auto first = std::async(std::launch::async, [&] {
    NTSTATUS status = 0;
    return vendorOf(camera, &status) == "Tavren" ? status : STATUS_UNSUCCESSFUL;
  });
  for (int i = 0; i < 200 && camera.count("READMEM 4 40 1") == 0; ++i) std::this_thread::sleep_for(5ms);
  const auto start = Clock::now();
  NTSTATUS status = 0;
  vendorOf(camera, &status);
  EXPECT_EQ(status, STATUS_DEVICE_BUSY);
  EXPECT_GE(Clock::now() - start, 200ms);  // 2.1 response time-outs
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get(), STATUS_SUCCESS);
}

// The wait behind another caller's transaction is 2.1 of the response times
// the camera tells, and always a finite one (0xFFFFFFFF waits without end):
// also for a camera that tells the longest time there is.
TEST(ControlChannel, TheWaitForATurnIsFiniteForEveryToldResponseTime) {
  SimCamera camera("response_time=4294967295");
  ASSERT_EQ(camera.openControl(100), STATUS_SUCCESS);
  std::uint32_t told = 0, done = 0;
  ASSERT_EQ(u3v::ReadMemory(&camera.control(), 0x1CC, &told, sizeof told, &done), STATUS_SUCCESS);
  ASSERT_EQ(told, 0xFFFFFFFFu);
  const struct {
    std::uint32_t responseMs, idleWaitMs;
  } rows[] = {{1, 2}, {100, 210}, {1000, 2100}, {0x79E79E78, 0xFFFFFFFC}, {0x79E79E79, 0xFFFFFFFE}, {0x79E79E7A, 0xFFFFFFFE}, {told, 0xFFFFFFFE}};
  for (const auto& row : rows) EXPECT_EQ(u3v::CtrlCh_IdleWaitMs(row.responseMs), row.idleWaitMs) << row.responseMs;
}

// A transaction that a cancel ends while the camera still works on it:
// after the camera asked for more time (PENDING_ACK), or as soon as the
// camera has the command, when its PENDING_ACK may come only after the
// cancel. The camera answers the next one only after it. The next
// transaction waits as long as the camera asked, takes its answers to the
// one before as news, and gets its own answer without a resend; the one
// after it waits the plain response time again.
struct EndedEarly {
  const char* name;
  const char* fault;
  std::uint32_t responseMs;
  bool afterItsPendingAck;  // the cancel comes once the PENDING_ACK was taken, else once the camera has the command
};

class EndedWhileTheCameraWorks : public testing::TestWithParam<EndedEarly> {};

TEST_P(EndedWhileTheCameraWorks, TheNextTransactionWaitsForTheCamera) {
  const EndedEarly& c = GetParam();
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(c.responseMs), STATUS_SUCCESS);
  vendorOf(camera);
  ASSERT_EQ(u3vsim_fault(camera.id(), c.fault, 1), 0);
  const int tag = 0;
  auto first = std::async(std::launch::async, [&] {
    u3v::ControlCaller caller;
    u3v::CtrlCh_AddCaller(&camera.control(), &caller, &tag);
    NTSTATUS status = 0;
    vendorOf(camera, &status);
    u3v::CtrlCh_RemoveCaller(&camera.control(), &caller);
    return status;
  });
  // Two transfers at the start, one again after the first read, one after the PENDING_ACK.
  const auto arrived = [&] {
    return c.afterItsPendingAck ? camera.control().reader.sent.load() >= 4 : camera.count("READMEM 4 40 1") == 1;
  };
  for (int i = 0; i < 2000 && !arrived(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(arrived());
  u3v::CtrlCh_CancelCaller(&camera.control(), &tag, STATUS_CANCELLED);
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get(), STATUS_CANCELLED);
  NTSTATUS status = 0;
  EXPECT_EQ(vendorOf(camera, &status), "Tavren");
  EXPECT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(camera.count("READMEM 4 40 2"), 1) << "the next transaction was sent again";
  ASSERT_EQ(u3vsim_fault(camera.id(), "no_ack", 2), 0);
  const auto start = Clock::now();
  vendorOf(camera, &status);
  EXPECT_EQ(status, kTimeout);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2 * c.responseMs + 500)) << "the camera's time was waited for again";
}

INSTANTIATE_TEST_SUITE_P(ControlChannel, EndedWhileTheCameraWorks,
                         testing::Values(EndedEarly{"AfterItsPendingAck", "pending_ack=1000", 100, true},
                                         EndedEarly{"AsTheCameraHasIt", "pending_ack=1000", 100, false}),
                         [](const testing::TestParamInfo<EndedEarly>& info) { return info.param.name; });

TEST(ControlChannel, AStalledAcknowledgeReaderRecovers) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  ASSERT_EQ(u3vsim_fault(camera.id(), "stall=0x81", 1), 0);  // the next acknowledge transfer stalls
  for (int i = 0; i < 4; ++i) {
    NTSTATUS status = 0;
    EXPECT_EQ(vendorOf(camera, &status), "Tavren") << i;
    EXPECT_EQ(status, STATUS_SUCCESS) << i;
  }
  EXPECT_GE(camera.control().reader.restarts.load(), 1u);
}

// The acknowledge reader fails while a transaction waits: once it has
// restarted, the transaction is sent again with its id and completes.
TEST(ControlChannel, AReaderRestartUnderAPendingTransactionResendsIt) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(500), STATUS_SUCCESS);
  vendorOf(camera);
  // A PENDING_ACK that extends the wait well past the test; the answer itself is
  // kept back and lost with the cancelled transfers, so only the resend is answered.
  ASSERT_EQ(u3vsim_fault(camera.id(), "pending_ack=60000,hold_ack", 1), 0);
  auto first = std::async(std::launch::async, [&] {
    NTSTATUS status = 0;
    return vendorOf(camera, &status) == "Tavren" ? status : STATUS_UNSUCCESSFUL;
  });
  // Two transfers at the start, one again after the vendor read, one after the PENDING_ACK.
  for (int i = 0; i < 2000 && camera.control().reader.sent.load() < 4; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_GE(camera.control().reader.sent.load(), 4u);
  for (auto& t : {&camera.control().reader.transfers[0], &camera.control().reader.transfers[1]})
    u3v::UsbTransfer_Cancel(t);
  ASSERT_EQ(first.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(first.get(), STATUS_SUCCESS);
  EXPECT_EQ(camera.control().reader.restarts.load(), 1u);
  EXPECT_EQ(camera.count("READMEM 4 40 1"), 2);
}

// Stands the event of the transaction at kUserData aside while the camera
// answers it: the answer wakes the event aside, and its waiter runs on only
// once it has its own event back.
class AnswerAside {
 public:
  explicit AnswerAside(u3v::ControlChannel& ch) : ch_(ch), aside_(kernel::eventCreate()) {
    kernel::eventInitialize(aside_, kernel::kSynchronizationEvent, kernel::kNotSignalled);
  }
  ~AnswerAside() { kernel::eventFree(aside_); }
  AnswerAside(const AnswerAside&) = delete;
  AnswerAside& operator=(const AnswerAside&) = delete;

  // Once the camera's log has the command and its waiter waits.
  bool standAside(SimCamera& camera, const std::string& sent) {
    for (int i = 0; i < 5000 && camera.count(sent) == 0; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(100ms);
    for (const auto end = Clock::now() + 5s; !own_ && Clock::now() < end;) {
      kernel::spinLockAcquire(ch_.lock);
      if (ch_.pending && ch_.pending->address == kUserData && !ch_.pending->answered) {
        own_ = ch_.pending->done;
        ch_.pending->done = aside_;
      }
      kernel::spinLockRelease(ch_.lock);
      if (!own_) std::this_thread::sleep_for(1ms);
    }
    return own_ != nullptr;
  }
  bool answered() { return kernel::eventWait(aside_, 3000) == STATUS_SUCCESS; }
  // Woken now, or left to its wait's end.
  bool giveBack(bool wake) {
    kernel::spinLockAcquire(ch_.lock);
    const bool pending = ch_.pending != nullptr;
    if (pending) {
      ch_.pending->done = own_;
      if (wake) kernel::eventSet(own_);
    }
    kernel::spinLockRelease(ch_.lock);
    return pending;
  }

 private:
  u3v::ControlChannel& ch_;
  kernel::KEvent* aside_;
  kernel::KEvent* own_ = nullptr;
};

// The camera's answer to a transaction is taken, and before its waiter runs
// the camera goes (a removal), a cancel names the waiter's thread, or the
// acknowledge reader restarts: the transaction reports what the camera
// answered (a write its count, a refused read the refusal) and is not sent
// again. What the ending refuses stays refused: the waiter's next
// transaction, and after a removal every caller's until the channel resumes;
// a caller queued behind it ends or goes on as the ending says. The waiter's
// wake is put off until the step is done (its transaction's event stands
// aside meanwhile), so the step lands in that moment each time.
enum class Ender { Removal, Cancel, ReaderRestart };
struct AnsweredCase {
  const char* name;
  Ender ender;
  bool write;
  const char* fault;  // with the answer late enough to be taken aside
  NTSTATUS answer;
  std::uint32_t done;
};

void PrintTo(const AnsweredCase& c, std::ostream* os) { *os << c.name; }

class AnsweredThenEnded : public testing::TestWithParam<AnsweredCase> {};

TEST_P(AnsweredThenEnded, TheTransactionReportsItsAnswer) {
  const AnsweredCase& c = GetParam();
  SimCamera camera("");
  // The waiter's own time-out lies far beyond the steps below.
  ASSERT_EQ(camera.openControl(5000), STATUS_SUCCESS);
  vendorOf(camera);
  u3v::ControlChannel& ch = camera.control();
  AnswerAside aside(ch);
  ASSERT_EQ(u3vsim_fault(camera.id(), c.fault, 1), 0);
  const std::string sent = c.write ? "WRITEMEM 400000 4 " : "READMEM 400000 4 ";
  const int tag = 0;
  NTSTATUS answered = STATUS_PENDING, next = STATUS_PENDING;
  std::uint32_t done = 0, value = 0x12345678;
  auto waiter = std::async(std::launch::async, [&] {
    u3v::ControlCaller caller;
    u3v::CtrlCh_AddCaller(&ch, &caller, &tag);
    answered = c.write ? u3v::WriteMemory(&ch, kUserData, &value, 4, &done)
                       : u3v::ReadMemory(&ch, kUserData, &value, 4, &done);
    vendorOf(camera, &next);
    u3v::CtrlCh_RemoveCaller(&ch, &caller);
  });
  for (int i = 0; i < 5000 && camera.count(sent) == 0; ++i) std::this_thread::sleep_for(1ms);
  auto behind = std::async(std::launch::async, [&] {
    NTSTATUS status = STATUS_PENDING;
    vendorOf(camera, &status);
    return status;
  });
  ASSERT_TRUE(aside.standAside(camera, sent)) << "the transaction never reached the camera";
  EXPECT_TRUE(aside.answered()) << "the camera's answer never came";
  switch (c.ender) {
    case Ender::Removal: u3v::CtrlCh_Abort(&ch, STATUS_DEVICE_NOT_CONNECTED); break;
    case Ender::Cancel: u3v::CtrlCh_CancelCaller(&ch, &tag, STATUS_CANCELLED); break;
    case Ender::ReaderRestart: ch.reader.onRestarted(ch.reader.context); break;  // as the reader tells it
  }
  ASSERT_TRUE(aside.giveBack(true));
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(behind.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answered, c.answer);
  EXPECT_EQ(done, c.done);
  EXPECT_EQ(camera.count(sent), 1) << camera.log();
  const NTSTATUS refusal = c.ender == Ender::Removal ? STATUS_DEVICE_NOT_CONNECTED
                           : c.ender == Ender::Cancel ? STATUS_CANCELLED
                                                      : STATUS_SUCCESS;
  EXPECT_EQ(next, refusal) << "the waiter's next transaction";
  EXPECT_EQ(behind.get(), c.ender == Ender::Removal ? refusal : STATUS_SUCCESS) << "the caller queued behind it";
  // Answered: the next transaction has nothing of it to wait for.
  kernel::spinLockAcquire(ch.lock);
  const bool before = ch.before.any;
  kernel::spinLockRelease(ch.lock);
  EXPECT_FALSE(before);
  NTSTATUS status = STATUS_PENDING;
  if (c.ender == Ender::Removal) {
    vendorOf(camera, &status);
    EXPECT_EQ(status, STATUS_DEVICE_NOT_CONNECTED) << "refused until the channel resumes";
    u3v::CtrlCh_Resume(&ch);
  }
  EXPECT_EQ(vendorOf(camera, &status), "Tavren");
  EXPECT_EQ(status, STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    ControlChannel, AnsweredThenEnded,
    testing::Values(AnsweredCase{"Removal", Ender::Removal, true, "late_ack=1000", STATUS_SUCCESS, 4},
                    AnsweredCase{"Cancel", Ender::Cancel, true, "late_ack=1000", STATUS_SUCCESS, 4},
                    AnsweredCase{"ReaderRestart", Ender::ReaderRestart, true, "late_ack=1000", STATUS_SUCCESS, 4},
                    AnsweredCase{"RefusedReadRemoval", Ender::Removal, false, "late_ack=1000,ack_status=32771",
                                 STATUS_UNSUCCESSFUL, 0},
                    AnsweredCase{"RefusedReadCancel", Ender::Cancel, false, "late_ack=1000,ack_status=32771",
                                 STATUS_UNSUCCESSFUL, 0},
                    AnsweredCase{"ReadRemoval", Ender::Removal, false, "late_ack=1000", STATUS_SUCCESS, 4}),
    [](const testing::TestParamInfo<AnsweredCase>& info) { return info.param.name; });

// A removal after the camera asked for more time (a PENDING_ACK, no answer
// yet) still ends the transaction at once.
TEST(ControlChannel, ARemovalAfterAPendingAckEndsTheTransactionAtOnce) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  vendorOf(camera);
  u3v::ControlChannel& ch = camera.control();
  ASSERT_EQ(u3vsim_fault(camera.id(), "pending_ack=20000", 1), 0);  // answered after 10 s
  auto first = std::async(std::launch::async, [&] {
    NTSTATUS status = STATUS_PENDING;
    vendorOf(camera, &status);
    return status;
  });
  bool asked = false;
  for (const auto end = Clock::now() + 5s; !asked && Clock::now() < end;) {
    kernel::spinLockAcquire(ch.lock);
    asked = ch.pending && ch.pending->asked != 0;
    kernel::spinLockRelease(ch.lock);
    if (!asked) std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(asked) << "no PENDING_ACK was taken";
  const auto start = Clock::now();
  u3v::CtrlCh_Abort(&ch, STATUS_DEVICE_NOT_CONNECTED);
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready) << "the removal did not end the wait";
  EXPECT_EQ(first.get(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_LT(Clock::now() - start, 5s);
}

// The camera's answer is taken as the waiter's response time runs out, before
// the waiter looks: the answer stands. A timed-out wait would take the
// transfers back and send the write again, though the camera did it already.
// The waiter's event stands aside while the answer comes, so its wait runs out
// after the answer each time.
TEST(ControlChannel, AnAnswerTakenAsTheWaitRunsOutIsNotSentAgain) {
  SimCamera camera("");
  ASSERT_EQ(camera.openControl(1500), STATUS_SUCCESS);
  vendorOf(camera);
  u3v::ControlChannel& ch = camera.control();
  AnswerAside aside(ch);
  ASSERT_EQ(u3vsim_fault(camera.id(), "late_ack=700", 1), 0);
  std::uint32_t done = 0;
  auto writer = std::async(std::launch::async, [&] {
    const std::uint32_t value = 0x12345678;
    return u3v::WriteMemory(&ch, kUserData, &value, 4, &done);
  });
  ASSERT_TRUE(aside.standAside(camera, "WRITEMEM 400000 4 ")) << "the write was not waited for";
  EXPECT_TRUE(aside.answered()) << "the camera's answer never came";
  ASSERT_TRUE(aside.giveBack(false));  // its wait runs out now
  ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(writer.get(), STATUS_SUCCESS);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(camera.count("WRITEMEM 400000 4 "), 1) << camera.log();
  NTSTATUS status = STATUS_PENDING;
  EXPECT_EQ(vendorOf(camera, &status), "Tavren");
  EXPECT_EQ(status, STATUS_SUCCESS);
}

// Read and write records: a declared length beyond the record is refused and
// nothing outside the record is touched.
struct RecordCase {
  bool write;
  std::size_t record;
  std::uint32_t declared;
  NTSTATUS status;
};

class MemoryRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(MemoryRecords, StayInsideTheRecord) {
  const auto& c = GetParam();
  SimCamera camera("vendor=Acme");
  ASSERT_EQ(camera.openControl(200), STATUS_SUCCESS);
  vendorOf(camera);
  std::vector<std::uint8_t> memory(c.record + 64, 0xEE);
  u3v::putLe<std::uint64_t>(&memory[4], c.write ? kUserData : 0x004);
  u3v::putLe<std::uint32_t>(&memory[12], c.declared);
  const NTSTATUS status = c.write ? u3v::HandleWriteMemory(&camera.device(), memory.data(), c.record)
                                  : u3v::HandleReadMemory(&camera.device(), memory.data(), c.record);
  EXPECT_EQ(status, c.status);
  EXPECT_EQ(u3v::getLe<std::int32_t>(memory.data()), c.status);
  EXPECT_EQ(std::count(memory.begin() + c.record, memory.end(), 0xEE), 64);
  if (!c.write && c.status == STATUS_SUCCESS) {
    EXPECT_EQ(u3v::getLe<std::uint32_t>(&memory[16]), c.declared);
    EXPECT_EQ(std::memcmp(&memory[20], "Acme", 4), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ControlChannel, MemoryRecords,
                         testing::Values(RecordCase{false, 20 + 16, 16, STATUS_SUCCESS},
                                         RecordCase{false, 20 + 16, 17, STATUS_INVALID_PARAMETER},
                                         RecordCase{false, 21, 0xFFFFFFFF, STATUS_INVALID_PARAMETER},
                                         RecordCase{true, 20 + 8, 8, STATUS_SUCCESS},
                                         RecordCase{true, 20 + 8, 64, STATUS_INVALID_PARAMETER}));

}  // namespace
