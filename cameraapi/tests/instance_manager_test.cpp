// The instance manager over fake module classes: registration with owners,
// the ties that drop entries with their owners, removal with aliases, Clear
// and teardown, and many threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bounded.h"
#include "fake_modules.h"
#include "library_state.h"

namespace vision_test {
namespace {

using vision::internal::InternalErrorException;
using vision::internal::LibraryState;

// A tree with one object per level, held only by the test until it lets go.
struct Tree {
  Tree() {
    library = std::make_shared<FakeLibrary>(-1);
    system = std::make_shared<FakeSystem>(-1, library);
    interface = std::make_shared<FakeInterface>(-1, system);
    device = std::make_shared<FakeDevice>(6, interface);
    stream = std::make_shared<FakeDataStream>(9, device);
    buffer = std::make_shared<FakeBuffer>(10, stream);
    chunk = std::make_shared<FakeKinds::BufferChunk>(11, buffer);
    part = std::make_shared<FakeKinds::BufferPart>(12, buffer);
  }
  std::shared_ptr<FakeLibrary> library;
  std::shared_ptr<FakeSystem> system;
  std::shared_ptr<FakeInterface> interface;
  std::shared_ptr<FakeDevice> device;
  std::shared_ptr<FakeDataStream> stream;
  std::shared_ptr<FakeBuffer> buffer;
  std::shared_ptr<FakeKinds::BufferChunk> chunk;
  std::shared_ptr<FakeKinds::BufferPart> part;
};

class InstanceManager : public ::testing::Test {
 protected:
  void SetUp() override { DestructionLog::Get().Take(); }
  FakeManager manager;
};

TEST_F(InstanceManager, RegisteringTwiceGivesOneHandleAndLeavesTheTiesAsTheyWere) {
  Tree tree;
  auto descriptor = std::make_shared<FakeInterfaceDescriptor>(3, tree.system);
  bool added = false;
  const auto handle = manager.Register<FakeInterfaceDescriptor>(descriptor, &added);
  EXPECT_TRUE(added);
  EXPECT_EQ(reinterpret_cast<void*>(handle), static_cast<void*>(descriptor.get()));
  EXPECT_EQ(tree.system->destructionCallbacks.Size(), 1u);
  EXPECT_EQ(descriptor->destructionCallbacks.Size(), 1u);

  EXPECT_EQ(manager.Register<FakeInterfaceDescriptor>(descriptor, &added), handle);
  EXPECT_FALSE(added);
  EXPECT_EQ(manager.Register<FakeInterfaceDescriptor>(descriptor, nullptr), handle);
  EXPECT_EQ(manager.Register<FakeInterfaceDescriptor>(descriptor), handle);
  EXPECT_EQ(tree.system->destructionCallbacks.Size(), 1u);
  EXPECT_EQ(descriptor->destructionCallbacks.Size(), 1u);
  EXPECT_EQ(manager.Size<FakeInterfaceDescriptor>(), 1u);
}

TEST_F(InstanceManager, ADeviceWhoseLastReferenceGoesTakesItsDependantsOut) {
  Tree tree;
  const auto device = manager.Register<FakeDevice>(tree.device);
  manager.Register<FakeDataStream>(tree.stream);
  manager.Register<FakeBuffer>(tree.buffer);
  manager.Register<FakeKinds::BufferChunk>(tree.chunk);
  manager.Register<FakeKinds::BufferPart>(tree.part);
  manager.Register<FakeModule>(tree.stream, tree.device);
  manager.Register<FakeEventSupportingModule>(tree.buffer, tree.stream);
  tree.device.reset();
  tree.stream.reset();
  tree.buffer.reset();
  tree.chunk.reset();
  tree.part.reset();
  EXPECT_TRUE(DestructionLog::Get().Take().empty());

  manager.Remove<FakeDevice>(device);

  auto log = DestructionLog::Get().Take();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<int>{6, 9, 10, 11, 12}));
  EXPECT_EQ(manager.Size<FakeDevice>(), 0u);
  EXPECT_EQ(manager.Size<FakeDataStream>(), 0u);
  EXPECT_EQ(manager.Size<FakeBuffer>(), 0u);
  EXPECT_EQ(manager.Size<FakeKinds::BufferChunk>(), 0u);
  EXPECT_EQ(manager.Size<FakeKinds::BufferPart>(), 0u);
  EXPECT_EQ(manager.Size<FakeModule>(), 0u);
  EXPECT_EQ(manager.Size<FakeEventSupportingModule>(), 0u);
  // Their unhooks withdrew what they had left on the interface.
  EXPECT_EQ(tree.interface->destructionCallbacks.Size(), 0u);
}

TEST_F(InstanceManager, AnObjectRemovedKeptAndRegisteredAgainLeavesOnceWithItsOwner) {
  Tree tree;
  const auto handle = manager.Register<FakeKinds::BufferChunk>(tree.chunk);
  manager.Remove<FakeKinds::BufferChunk>(handle);
  EXPECT_EQ(manager.Find<FakeKinds::BufferChunk>(handle), nullptr);
  EXPECT_EQ(manager.Register<FakeKinds::BufferChunk>(tree.chunk), handle);
  EXPECT_EQ(manager.Size<FakeKinds::BufferChunk>(), 1u);
  // Both registrations' removals wait on the owner.
  EXPECT_EQ(tree.buffer->destructionCallbacks.Size(), 2u);

  tree.buffer.reset();
  EXPECT_EQ(manager.Find<FakeKinds::BufferChunk>(handle), nullptr);
  EXPECT_EQ(manager.Size<FakeKinds::BufferChunk>(), 0u);
  EXPECT_EQ(tree.chunk.use_count(), 1);
}

TEST_F(InstanceManager, RemovingAnEntryThatHeldTheLastReferenceWithdrawsItsRemovalFromTheOwner) {
  Tree tree;
  const auto handle = manager.Register<FakeKinds::BufferChunk>(tree.chunk);
  tree.chunk.reset();
  EXPECT_EQ(tree.buffer->destructionCallbacks.Size(), 1u);
  manager.Remove<FakeKinds::BufferChunk>(handle);
  EXPECT_EQ(DestructionLog::Get().Take(), std::vector<int>{11});
  EXPECT_EQ(tree.buffer->destructionCallbacks.Size(), 0u);
}

TEST_F(InstanceManager, AGetterWhoseParentIsGoneRegistersNothing) {
  Tree tree;
  const auto kept = manager.Register<FakeBuffer>(tree.buffer);
  auto otherStream = std::make_shared<FakeDataStream>(-1, tree.device);
  auto orphan = std::make_shared<FakeBuffer>(-1, otherStream);
  otherStream.reset();
  try {
    manager.Register<FakeBuffer>(orphan);
    FAIL() << "registered a buffer without its stream";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(), "Pointer has expired!");
  }
  EXPECT_EQ(manager.Size<FakeBuffer>(), 1u);
  EXPECT_EQ(manager.Find<FakeBuffer>(kept), tree.buffer);
  EXPECT_EQ(manager.Find<FakeBuffer>(FakeManager::HandleOf<FakeBuffer>(orphan)), nullptr);

  auto remote = tree.device->GetRemoteDevice();
  tree.device.reset();
  try {
    manager.Register<FakeRemoteDevice>(remote);
    FAIL() << "registered a remote device without its device";
  } catch (const InternalErrorException& e) {
    EXPECT_STREQ(e.what(), "Local device has expired!");
  }
  EXPECT_EQ(manager.Size<FakeRemoteDevice>(), 0u);
}

TEST_F(InstanceManager, TheRemoteDeviceIsOwnedByTheInterfaceOfItsDevice) {
  Tree tree;
  auto remote = tree.device->GetRemoteDevice();
  const auto handle = manager.Register<FakeRemoteDevice>(remote);
  remote.reset();
  tree.device.reset();  // the device held its remote device
  EXPECT_NE(manager.Find<FakeRemoteDevice>(handle), nullptr);
  tree.interface.reset();
  EXPECT_EQ(manager.Find<FakeRemoteDevice>(handle), nullptr);
}

TEST_F(InstanceManager, RemovingASystemTakesItsViewsWithIt) {
  Tree tree;
  auto other = std::make_shared<FakeSystem>(-1, tree.library);
  const auto system = manager.Register<FakeSystem>(tree.system);
  const auto module = manager.Register<FakeModule>(tree.system, tree.library);
  const auto events = manager.Register<FakeEventSupportingModule>(tree.system, tree.library);
  const auto otherSystem = manager.Register<FakeSystem>(other);
  const auto otherModule = manager.Register<FakeModule>(other, tree.library);
  // Views are the object's address as the view's class.
  EXPECT_NE(reinterpret_cast<void*>(module), reinterpret_cast<void*>(system));
  EXPECT_EQ(reinterpret_cast<void*>(module), static_cast<void*>(static_cast<FakeModule*>(tree.system.get())));

  manager.Remove<FakeSystem>(system);
  EXPECT_EQ(manager.Find<FakeSystem>(system), nullptr);
  EXPECT_EQ(manager.Find<FakeModule>(module), nullptr);
  EXPECT_EQ(manager.Find<FakeEventSupportingModule>(events), nullptr);

  // A system never seen as a module loses only its own entry, and others keep theirs.
  auto plain = std::make_shared<FakeSystem>(-1, tree.library);
  const auto plainHandle = manager.Register<FakeSystem>(plain);
  manager.Remove<FakeSystem>(plainHandle);
  EXPECT_EQ(manager.Find<FakeSystem>(plainHandle), nullptr);
  EXPECT_EQ(manager.Find<FakeSystem>(otherSystem), other);
  EXPECT_EQ(manager.Find<FakeModule>(otherModule).get(), static_cast<FakeModule*>(other.get()));
}

TEST_F(InstanceManager, RemovingADeviceDescriptorLeavesItsModuleDescriptorUntilTheInterfaceGoes) {
  Tree tree;
  auto descriptor = std::make_shared<FakeDeviceDescriptor>(5, tree.interface);
  const auto handle = manager.Register<FakeDeviceDescriptor>(descriptor, nullptr);
  const auto view = manager.Register<FakeModuleDescriptor>(descriptor, tree.interface);
  descriptor.reset();
  manager.Remove<FakeDeviceDescriptor>(handle);
  EXPECT_EQ(manager.Find<FakeDeviceDescriptor>(handle), nullptr);
  EXPECT_NE(manager.Find<FakeModuleDescriptor>(view), nullptr);
  EXPECT_TRUE(DestructionLog::Get().Take().empty());
  tree.interface.reset();
  EXPECT_EQ(manager.Find<FakeModuleDescriptor>(view), nullptr);
  EXPECT_EQ(DestructionLog::Get().Take(), std::vector<int>{5});
}

TEST_F(InstanceManager, RemovingADeviceTakesItsRemoteDeviceAndAllTheirViews) {
  Tree tree;
  auto remote = tree.device->GetRemoteDevice();
  const auto device = manager.Register<FakeDevice>(tree.device);
  const auto deviceModule = manager.Register<FakeModule>(tree.device, tree.interface);
  const auto deviceEvents = manager.Register<FakeEventSupportingModule>(tree.device, tree.interface);
  const auto remoteHandle = manager.Register<FakeRemoteDevice>(remote);
  const auto remoteModule = manager.Register<FakeModule>(remote, tree.interface);
  remote.reset();
  tree.device.reset();

  manager.Remove<FakeDevice>(device);
  EXPECT_EQ(manager.Find<FakeDevice>(device), nullptr);
  EXPECT_EQ(manager.Find<FakeModule>(deviceModule), nullptr);
  EXPECT_EQ(manager.Find<FakeEventSupportingModule>(deviceEvents), nullptr);
  EXPECT_EQ(manager.Find<FakeRemoteDevice>(remoteHandle), nullptr);
  EXPECT_EQ(manager.Find<FakeModule>(remoteModule), nullptr);
  auto log = DestructionLog::Get().Take();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<int>{6, 7}));
}

// A device whose port cannot be had is still released by its handle, and no
// remote device is made only to be removed.
TEST_F(InstanceManager, RemovingADeviceNeverCreatesItsRemoteDevice) {
  Tree tree;
  tree.device->portFails = true;
  const auto device = manager.Register<FakeDevice>(tree.device);
  const auto deviceModule = manager.Register<FakeModule>(tree.device, tree.interface);
  manager.Remove<FakeDevice>(device);
  EXPECT_EQ(tree.device->remoteDeviceRequests, 0);
  EXPECT_EQ(manager.Find<FakeDevice>(device), nullptr);
  EXPECT_EQ(manager.Find<FakeModule>(deviceModule), nullptr);
  EXPECT_EQ(tree.device.use_count(), 1);
}

// Two Destructs of one handle, or one that comes after the last close: the
// second removal finds nothing and does nothing.
TEST_F(InstanceManager, RemovingAHandleThatIsGoneDoesNothing) {
  Tree tree;
  const auto system = manager.Register<FakeSystem>(tree.system);
  const auto device = manager.Register<FakeDevice>(tree.device);
  const auto chunk = manager.Register<FakeKinds::BufferChunk>(tree.chunk);
  const auto keep = manager.Register<FakeInterface>(tree.interface);
  const struct {
    const char* kind;
    std::function<void()> remove;
  } rows[] = {
      {"entry", [&] { manager.Remove<FakeKinds::BufferChunk>(chunk); }},
      {"views", [&] { manager.Remove<FakeSystem>(system); }},
      {"device", [&] { manager.Remove<FakeDevice>(device); }},
      {"unknown", [&] { manager.Remove<FakeDataStream>(reinterpret_cast<VISION_DATA_STREAM*>(0x1234)); }},
      {"null", [&] { manager.Remove<FakeInformationChangedCallback>(nullptr); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    EXPECT_NO_THROW(row.remove());
    EXPECT_NO_THROW(row.remove());
  }
  manager.Clear();
  for (const auto& row : rows) EXPECT_NO_THROW(row.remove());
  EXPECT_EQ(manager.Find<FakeInterface>(keep), nullptr);
}

TEST_F(InstanceManager, HandleOfIsTheAddressAsTheKindRegisteredOrNot) {
  Tree tree;
  EXPECT_EQ(reinterpret_cast<void*>(FakeManager::HandleOf<FakeDevice>(tree.device)),
            static_cast<void*>(tree.device.get()));
  EXPECT_EQ(reinterpret_cast<void*>(FakeManager::HandleOf<FakeModule>(tree.device)),
            static_cast<void*>(static_cast<FakeModule*>(tree.device.get())));
  EXPECT_EQ(manager.Register<FakeDevice>(tree.device), FakeManager::HandleOf<FakeDevice>(tree.device));
}

TEST_F(InstanceManager, TheCallbackKindIsKeyedByCallbackHandleAndHasNoOwner) {
  Tree tree;
  auto descriptor = std::make_shared<FakeDeviceDescriptor>(34, tree.interface);
  auto other = std::make_shared<FakeDeviceDescriptor>(-1, tree.interface);
  const auto callback = reinterpret_cast<VISION_CALLBACK_HANDLE>(0x40);
  manager.Register<FakeInformationChangedCallback>(descriptor, callback);
  manager.Register<FakeInformationChangedCallback>(other, callback);
  EXPECT_EQ(manager.Find<FakeInformationChangedCallback>(callback), descriptor);
  EXPECT_EQ(manager.Find<FakeInformationChangedCallback>(
                reinterpret_cast<VISION_CALLBACK_HANDLE>(descriptor.get())),
            nullptr);
  EXPECT_EQ(tree.interface->destructionCallbacks.Size(), 0u);
  descriptor.reset();
  tree.interface.reset();
  EXPECT_TRUE(DestructionLog::Get().Take().empty());  // kept by its entry alone
  manager.Remove<FakeInformationChangedCallback>(callback);
  EXPECT_EQ(DestructionLog::Get().Take(), std::vector<int>{34});
}

// One object per kind, each held by its registry alone; the owners outlive
// the clear.
TEST_F(InstanceManager, ClearReleasesInItsOrderAndTwiceIsHarmless) {
  Tree tree;
  std::vector<std::shared_ptr<Instance>> owners;
  auto owner = [&] {
    owners.push_back(std::make_shared<FakePlain<99>>(-1));
    return owners.back();
  };
  manager.Register<FakeLibrary>(std::make_shared<FakeLibrary>(0));
  manager.Register<FakeSystemDescriptor>(std::make_shared<FakeSystemDescriptor>(1, tree.library));
  manager.Register<FakeSystem>(std::make_shared<FakeSystem>(2, tree.library));
  manager.Register<FakeInterfaceDescriptor>(std::make_shared<FakeInterfaceDescriptor>(3, tree.system), nullptr);
  manager.Register<FakeInterface>(std::make_shared<FakeInterface>(4, tree.system));
  manager.Register<FakeDeviceDescriptor>(std::make_shared<FakeDeviceDescriptor>(5, tree.interface), nullptr);
  manager.Register<FakeDevice>(std::make_shared<FakeDevice>(6, tree.interface));
  tree.device->tag = -1;
  manager.Register<FakeRemoteDevice>(std::make_shared<FakeRemoteDevice>(7, tree.device));
  manager.Register<FakeDataStreamDescriptor>(std::make_shared<FakeDataStreamDescriptor>(8, tree.device));
  manager.Register<FakeDataStream>(std::make_shared<FakeDataStream>(9, tree.device));
  tree.stream->tag = -1;
  manager.Register<FakeBuffer>(std::make_shared<FakeBuffer>(10, tree.stream));
  tree.buffer->tag = -1;
  manager.Register<FakeKinds::BufferChunk>(std::make_shared<FakeKinds::BufferChunk>(11, tree.buffer));
  manager.Register<FakeKinds::BufferPart>(std::make_shared<FakeKinds::BufferPart>(12, tree.buffer));
  manager.Register<FakeModuleDescriptor>(std::make_shared<FakeSystemDescriptor>(13, tree.library), owner());
  manager.Register<FakeModule>(std::make_shared<FakePlain<14, FakeModule>>(), owner());
  auto nodeMap = std::make_shared<FakeNodeMap>(-1);
  manager.Register<FakeNodeMap>(std::make_shared<FakeNodeMap>(15), owner());
  manager.Register<FakeNode>(std::make_shared<FakeNode>(16, nodeMap));
  manager.Register<FakeKinds::IntegerNode>(std::make_shared<FakeKinds::IntegerNode>(17, nodeMap), nodeMap);
  manager.Register<FakeKinds::BooleanNode>(std::make_shared<FakeKinds::BooleanNode>(18, nodeMap), nodeMap);
  manager.Register<FakeKinds::CommandNode>(std::make_shared<FakeKinds::CommandNode>(19, nodeMap), nodeMap);
  manager.Register<FakeKinds::FloatNode>(std::make_shared<FakeKinds::FloatNode>(20, nodeMap), nodeMap);
  manager.Register<FakeKinds::StringNode>(std::make_shared<FakeKinds::StringNode>(21, nodeMap), nodeMap);
  manager.Register<FakeKinds::RegisterNode>(std::make_shared<FakeKinds::RegisterNode>(22, nodeMap), nodeMap);
  manager.Register<FakeKinds::CategoryNode>(std::make_shared<FakeKinds::CategoryNode>(23, nodeMap), nodeMap);
  manager.Register<FakeKinds::EnumerationNode>(std::make_shared<FakeKinds::EnumerationNode>(24, nodeMap), nodeMap);
  manager.Register<FakeKinds::EnumerationEntryNode>(std::make_shared<FakeKinds::EnumerationEntryNode>(25, nodeMap),
                                                    nodeMap);
  manager.Register<FakeKinds::Port>(std::make_shared<FakeKinds::Port>(), owner());
  manager.Register<FakeKinds::PortURL>(std::make_shared<FakeKinds::PortURL>(), owner());
  manager.Register<FakeEventSupportingModule>(std::make_shared<FakePlain<28, FakeEventSupportingModule>>(), owner());
  manager.Register<FakeKinds::EventController>(std::make_shared<FakeKinds::EventController>(), owner());
  manager.Register<FakeKinds::Event>(std::make_shared<FakeKinds::Event>(), owner());
  manager.Register<FakeKinds::FirmwareUpdater>(std::make_shared<FakeKinds::FirmwareUpdater>());
  manager.Register<FakeKinds::FirmwareUpdateInformation>(std::make_shared<FakeKinds::FirmwareUpdateInformation>(),
                                                         owner());
  manager.Register<FakeKinds::FirmwareUpdateProgressObserver>(
      std::make_shared<FakeKinds::FirmwareUpdateProgressObserver>());
  manager.Register<FakeInformationChangedCallback>(std::make_shared<FakeDeviceDescriptor>(34, tree.interface),
                                                   reinterpret_cast<VISION_CALLBACK_HANDLE>(0x34));
  ASSERT_TRUE(DestructionLog::Get().Take().empty());

  manager.Clear();
  EXPECT_EQ(DestructionLog::Get().Take(),
            (std::vector<int>{30, 29, 28, 14, 13, 27, 26, 17, 18, 19, 20, 21, 22, 23, 25, 24, 16, 15,
                              12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  32, 33, 31, 34}));
  manager.Clear();
  EXPECT_TRUE(DestructionLog::Get().Take().empty());
  // The released objects withdrew their removals from the owners still alive.
  for (const auto& kept : owners) EXPECT_EQ(kept->destructionCallbacks.Size(), 0u);
  EXPECT_EQ(nodeMap->destructionCallbacks.Size(), 0u);
}

// The owner outlives the manager: its removal callbacks find their registries
// gone and leave them alone (AddressSanitizer watches).
TEST(InstanceManagerTeardown, ObjectsThatOutliveTheManagerDoNotTouchItsRegistries) {
  DestructionLog::Get().Take();
  Tree tree;
  auto kept = std::make_shared<FakeKinds::BufferPart>(12, tree.buffer);
  {
    FakeManager manager;
    manager.Register<FakeKinds::BufferChunk>(tree.chunk);
    manager.Register<FakeKinds::BufferPart>(kept);
    manager.Register<FakeDevice>(std::make_shared<FakeDevice>(6, tree.interface));
    tree.chunk.reset();
  }
  auto log = DestructionLog::Get().Take();
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<int>{6, 11}));
  EXPECT_EQ(tree.buffer->destructionCallbacks.Size(), 1u);  // the kept part's removal
  tree.buffer.reset();
  EXPECT_EQ(DestructionLog::Get().Take(), std::vector<int>{10});
  kept.reset();
  EXPECT_EQ(DestructionLog::Get().Take(), std::vector<int>{12});
}

// Meets another thread at one point, or gives up after a while: with the
// locks of the registries held over a cascade, both would meet and then wait
// for each other's lock for ever.
class Rendezvous {
 public:
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(1), [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
};

// Two cascades at once: a device seen only as a module drops its stream from
// registry 9; a stream drops its buffer's module view from registry 14.
TEST_F(InstanceManager, TwoCascadesInOppositeRegistryOrderDoNotDeadlock) {
  Tree first;
  Tree second;
  Rendezvous meet;
  manager.Register<FakeModule>(first.device, first.interface);
  manager.Register<FakeDataStream>(first.stream);
  manager.Register<FakeDevice>(second.device);
  manager.Register<FakeDataStream>(second.stream);
  manager.Register<FakeModule>(second.buffer, second.stream);
  first.device->hook.run = [&] { meet.ArriveAndWait(); };
  second.stream->hook.run = [&] { meet.ArriveAndWait(); };
  first.device.reset();
  first.stream.reset();
  second.device.reset();
  second.stream.reset();
  second.buffer.reset();

  const bool finished = FinishesWithin([&] {
    std::thread other([&] { first.interface.reset(); });
    second.interface.reset();
    other.join();
  });
  if (!finished) {
    ADD_FAILURE() << "two destruction cascades wait for each other";
    std::_Exit(1);
  }
  EXPECT_EQ(manager.Size<FakeModule>(), 0u);
  EXPECT_EQ(manager.Size<FakeDataStream>(), 0u);
  EXPECT_EQ(manager.Size<FakeDevice>(), 0u);
}

// Registrations, look-ups and removals on several kinds from several threads
// while another thread opens and closes the library, whose last close clears.
TEST(InstanceManagerThreads, WorkOnSeveralKindsBesideInitializeAndClosePairs) {
  LibraryState state;
  FakeManager manager;
  state.AttachRegistries([&] { manager.Clear(); });
  constexpr int kWorkers = 3;
  constexpr int kRounds = 200;
  std::atomic<int> workersDone{0};
  std::atomic<int> rounds{0};
  std::atomic<int> pairs{0};

  const bool finished = FinishesWithin(
      [&] {
        std::vector<std::thread> threads;
        threads.emplace_back([&] {
          while (workersDone < kWorkers) {
            state.Initialize();
            state.Close();
            ++pairs;
          }
        });
        for (int t = 0; t < kWorkers; ++t) {
          threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
              Tree tree;
              const auto system = manager.Register<FakeSystem>(tree.system);
              manager.Register<FakeModule>(tree.system, tree.library);
              const auto device = manager.Register<FakeDevice>(tree.device);
              const auto stream = manager.Register<FakeDataStream>(tree.stream);
              manager.Register<FakeBuffer>(tree.buffer);
              const auto chunk = manager.Register<FakeKinds::BufferChunk>(tree.chunk);
              if (const auto found = manager.Find<FakeDataStream>(stream)) {
                EXPECT_EQ(found, tree.stream);
              }
              manager.Remove<FakeKinds::BufferChunk>(chunk);
              manager.Remove<FakeDataStream>(stream);
              manager.Remove<FakeDevice>(device);
              manager.Remove<FakeSystem>(system);
              ++rounds;
            }
            ++workersDone;
          });
        }
        for (auto& thread : threads) thread.join();
      },
      std::chrono::seconds(120));
  if (!finished) {
    ADD_FAILURE() << "registry work beside library closes did not finish";
    std::_Exit(1);
  }
  EXPECT_EQ(rounds.load(), kWorkers * kRounds);
  EXPECT_GT(pairs.load(), 0);
  manager.Clear();
  state.DetachRegistries();
  EXPECT_EQ(manager.Size<FakeSystem>(), 0u);
}

}  // namespace
}  // namespace vision_test
