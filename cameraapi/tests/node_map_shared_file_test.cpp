// Feature files shared with other programs and other users: two programs
// storing one file at once, and links other users left in a folder anyone
// may write.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "last_error.h"
#include "node_tree.h"
#include "platform/testkit/hostile_files.h"

namespace vision_test {
namespace {

namespace fs = std::filesystem;
namespace testkit = platform::testkit;

constexpr uid_t kColleague = 65533, kWriter = 65534;

class SharedFeatureFiles : public NodeTree {
 protected:
  void SetUp() override {
    NodeTree::SetUp();
    if (HasFatalFailure()) return;
    OpenRemoteNodeMap();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder = fs::temp_directory_path() / ("vision_shared_" + std::to_string(getpid()) + "_" + test->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "shared");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    NodeTree::TearDown();
  }

  int32_t Store(const std::string& path) { return VISION_NodeMap_StoreToFile(map, path.c_str(), path.size() + 1); }
  int32_t Load(const std::string& path) { return VISION_NodeMap_LoadFromFile(map, path.c_str(), path.size() + 1); }
  bool Set(const char* name, int64_t value) {
    VISION_INTEGER_NODE* node = As<VISION_INTEGER_NODE>(name, VISION_Node_ToIntegerNode);
    return VISION_IntegerNode_SetValue(node, value) == 0;
  }
  static std::string ContentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder;
};

// Two programs store their own settings into one feature file at once, 100
// times, while a reader holds the file for a moment, on the roads that write
// the file itself: a file with another name, and a colleague's file in a
// folder anyone may write. Both stores succeed,
// the file is one program's text whole each time, and it loads back.
TEST_F(SharedFeatureFiles, TwoProgramsStoringOneFileLeaveOneWholeText) {
  constexpr int kRounds = 100;
  const fs::path file = folder / "shared" / "camera.txt";
  const struct {
    const char* name;
    bool colleague;
  } roads[] = {{"a file with another name", false}, {"a colleague's file in a folder anyone may write", true}};
  // Each program's own settings, of another length.
  const struct {
    int64_t width, height;
  } settings[2] = {{1024, 1000}, {16, 16}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    if (road.colleague && ::geteuid() != 0) {
      std::printf("[ SKIPPED  ] %s: needs to become other users\n", road.name);
      continue;
    }
    fs::remove_all(folder / "shared");
    fs::create_directories(folder / "shared");
    std::ofstream(file) << "";
    if (road.colleague) {
      ASSERT_EQ(::chmod((folder / "shared").c_str(), 01777), 0);
      ASSERT_EQ(::chown(file.c_str(), kColleague, kColleague), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    } else {
      fs::create_hard_link(file, folder / "other.txt");
    }
    int torn = 0, failed = 0, unloaded = 0;
    for (int round = 0; round < kRounds; ++round) {
      std::ofstream(file, std::ios::binary) << "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
      int gate[2];
      ASSERT_EQ(::pipe(gate), 0);
      std::vector<std::unique_ptr<testkit::Child>> programs;
      for (int p = 0; p < 2; ++p)
        programs.push_back(std::make_unique<testkit::Child>([&, p] {
          ::close(gate[1]);
          // What this program's store holds, stored alone first.
          const std::string own = (folder / ("own-" + std::to_string(p) + ".txt")).string();
          if (!Set("Width", settings[p].width) || !Set("Height", settings[p].height) || Store(own) != 0) return false;
          char go;
          if (::read(gate[0], &go, 1) != 0) return false;  // both at once, when the gate closes
          if (road.colleague && (::setgid(kWriter) != 0 || ::setuid(kWriter) != 0)) return false;
          return Store(file.string()) == 0;
        }));
      // A reader of the file (the settings reader's lock) while both start.
      const int reader = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      struct flock shared {};
      shared.l_type = F_RDLCK;
      ASSERT_EQ(::fcntl(reader, F_OFD_SETLK, &shared), 0);
      ::close(gate[0]);
      ::close(gate[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::close(reader);
      for (auto& program : programs) failed += !program->wait(std::chrono::seconds(20)).passed;
      const std::string now = ContentOf(file);
      const bool whole = now == ContentOf(folder / "own-0.txt") || now == ContentOf(folder / "own-1.txt");
      torn += !whole;
      unloaded += whole && Load(file.string()) != 0;
    }
    EXPECT_EQ(torn, 0) << "of " << kRounds;
    EXPECT_EQ(failed, 0) << "of " << 2 * kRounds << " stores";
    EXPECT_EQ(unloaded, 0) << ReadLastError().text;
  }
}

// Another user's link (or a dangling one) at the name of a feature file in a
// folder anyone may write: the store is refused with the link's name and the
// file it points at stays as it was; the writer's own link is followed.
TEST_F(SharedFeatureFiles, AnotherUsersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to make links of other users";
  const fs::path keep = folder / "private", shared = folder / "shared";
  fs::create_directory(keep);
  ASSERT_EQ(::chmod(keep.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path target = keep / "camera.txt", link = shared / "camera.txt";
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to the user's own file");
    fs::remove(target);
    fs::remove(link);
    if (!dangling) std::ofstream(target) << "the user's own";
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), kWriter, kWriter), 0);
    EXPECT_EQ(Store(link.string()), 8);
    EXPECT_EQ(ReadLastError().text, "The given file path (" + link.string() + ") is invalid!");
    EXPECT_EQ(fs::exists(target), !dangling);
    if (!dangling) {
      EXPECT_EQ(ContentOf(target), "the user's own");
    }
    ASSERT_EQ(::lchown(link.c_str(), 0, 0), 0);
    ASSERT_EQ(Store(link.string()), 0) << ReadLastError().text;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ContentOf(target).rfind("# {05D8C294-F295-4dfb-9D01-096BD04049F4}", 0), 0u);
    EXPECT_EQ(Load(link.string()), 0) << ReadLastError().text;
  }
}

}  // namespace
}  // namespace vision_test
