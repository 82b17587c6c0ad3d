// Feature files of a node map, through GenApi's feature bag.

#include <fstream>

#include "GenApi/Persistence.h"
#include "nodes/node_map.h"
#include "nodes/translate.h"

namespace vision::internal {

namespace {

InvalidArgumentException InvalidPath(const std::string& filePath) {
  return InvalidArgumentException("The given file path (" + filePath + ") is invalid!");
}

}  // namespace

void NodeMap::StoreToFile(const std::string& filePath) {
  BothLayers([&] {
    EnsureGenApiNodeMap();
    std::ofstream file(filePath, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) throw InvalidPath(filePath);
    GenApi::CFeatureBag bag;
    bag.StoreToBag(nodeMapRef._Ptr(), -1, nullptr);
    file << bag;
    file.close();
    // A full disk shows only here: the stored settings would be lost unseen.
    if (!file) throw InternalErrorException("Could not write the feature file (" + filePath + ")!");
  });
}

void NodeMap::LoadFromFile(const std::string& filePath) {
  BothLayers([&] {
    EnsureGenApiNodeMap();
    std::ifstream file(filePath, std::ios::binary);
    if (!file.is_open()) throw InvalidPath(filePath);
    GenApi::CFeatureBag bag;
    file >> bag;
    GenApi::gcstring_vector errors;
    bool written = false;
    {
      GenICam::AutoLock lock(GetLock());
      written = bag.LoadFromBag(nodeMapRef._Ptr(), true, &errors);
    }
    if (!written) throw InternalErrorException(errors.empty() ? std::string("An error occurred!") : errors.front().str());
  });
}

}  // namespace vision::internal
