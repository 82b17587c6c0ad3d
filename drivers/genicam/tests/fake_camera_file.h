#pragma once
// A camera's user-data file behind the file-access features of FakeFeatures:
// open, read, write and close act on `content`; each read and write is
// recorded as {offset, length}.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "fake_features.h"

namespace fakecamera {

class FakeCameraFile {
 public:
  FakeCameraFile(FakeFeatures& features, std::int64_t chunk) : f_(features) {
    f_.Enumeration("FileSelector", {"UserData1", "UserData2"});
    f_.Enumeration("FileOperationSelector", {"Open", "Close", "Read", "Write"});
    f_.Enumeration("FileOpenMode", {"Read", "Write"});
    f_.Command("FileOperationExecute");
    f_.Enumeration("FileOperationStatus", {"Success", "Failure"});
    f_.Integer("FileOperationResult", 0);
    f_.Enumeration("FileOpenStatus", {"Close", "OpenRead", "OpenWrite"});
    f_.Integer("FileAccessOffset", 0);
    f_.Integer("FileAccessLength", 0).integerMax = chunk;
    f_.Register("FileAccessBuffer");
    f_.Integer("FileSize", 0);
    // Other commands do nothing here (and are not logged as FakeFeatures would).
    fakevision::on(&VISION_CommandNode_Execute, [this](VISION_COMMAND_NODE* command) {
      char name[64] = {};
      size_t size = sizeof name;
      VISION_Node_GetName(reinterpret_cast<VISION_NODE*>(command), name, &size);
      if (f_.Unanswered(name)) return FakeFeatures::NoAnswer();
      return std::string(name) == "FileOperationExecute" ? Execute() : 0;
    });
    fakevision::on(&VISION_RegisterNode_Read, [this](VISION_REGISTER_NODE*, int32_t, uint8_t* bytes, uint64_t size) {
      if (f_.Unanswered("FileAccessBuffer")) return FakeFeatures::NoAnswer();
      const auto offset = static_cast<size_t>(f_.Find("FileAccessOffset").integer);
      for (uint64_t i = 0; i < size; ++i)
        bytes[i] = offset + i < content.size() ? static_cast<uint8_t>(content[offset + i]) : 0;
      return 0;
    });
    fakevision::on(&VISION_RegisterNode_Write, [this](VISION_REGISTER_NODE*, const uint8_t* bytes, uint64_t size) {
      if (f_.Unanswered("FileAccessBuffer")) return FakeFeatures::NoAnswer();
      pending.assign(bytes, bytes + size);
      return 0;
    });
  }

  std::string content;
  std::vector<std::pair<size_t, size_t>> reads, writes;
  bool refuseWrites = false;
  // A camera that tells another size than it holds, and answers reads that
  // far past the end with zeros.
  int64_t reportedSize = -1;
  size_t answeredPastTheEnd = 0;

 private:
  int Execute() {
    auto& op = f_.Find("FileOperationSelector").current;
    auto& open = f_.Find("FileOpenStatus").current;
    auto& status = f_.Find("FileOperationStatus").current;
    status = "EnumEntry_FileOperationStatus_Success";
    const auto offset = static_cast<size_t>(f_.Find("FileAccessOffset").integer);
    const auto length = static_cast<size_t>(f_.Find("FileAccessLength").integer);
    if (op == "EnumEntry_FileOperationSelector_Open") {
      const bool write = f_.Find("FileOpenMode").current == "EnumEntry_FileOpenMode_Write";
      open = write ? "EnumEntry_FileOpenStatus_OpenWrite" : "EnumEntry_FileOpenStatus_OpenRead";
      f_.Find("FileSize").integer = reportedSize >= 0 ? reportedSize : static_cast<int64_t>(content.size());
    } else if (op == "EnumEntry_FileOperationSelector_Close") {
      open = "EnumEntry_FileOpenStatus_Close";
    } else if (op == "EnumEntry_FileOperationSelector_Read") {
      reads.push_back({offset, length});
      const size_t held = content.size() + answeredPastTheEnd;
      f_.Find("FileOperationResult").integer = static_cast<int64_t>(std::min(length, held - std::min(offset, held)));
    } else if (op == "EnumEntry_FileOperationSelector_Write") {
      writes.push_back({offset, length});
      if (refuseWrites) {
        status = "EnumEntry_FileOperationStatus_Failure";
      } else {
        if (content.size() < offset + pending.size()) content.resize(offset + pending.size());
        std::copy(pending.begin(), pending.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
        f_.Find("FileOperationResult").integer = static_cast<int64_t>(pending.size());
      }
    }
    return 0;
  }

  FakeFeatures& f_;
  std::vector<uint8_t> pending;
};

}  // namespace fakecamera
