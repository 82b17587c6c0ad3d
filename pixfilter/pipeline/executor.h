#pragma once
// The tiled graph executor: cuts the frame into tiles, plans once per
// geometry which region and which scratch buffer every node uses for every
// tile, and runs the tiles of each thread's contiguous run on the parallel
// loop, every thread with its own scratch arena.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/views.h"

namespace flt {

struct StageSlot {
  bool isBuffer = false;
  std::int32_t bufferIndex = 0;
  ImgView view;
};

struct NodeSlots {
  std::vector<StageSlot> inputs;
  std::vector<StageSlot> temporaries;
};

struct BufferPlan {
  std::vector<ImgView> inputs;
  std::vector<ImgView> outputs;
  std::vector<ImgView> buffers;
  std::vector<NodeSlots> stages;
  std::vector<std::uint8_t> arena;
  std::size_t arenaBytes = 0;   // usable bytes from arenaBase()
  std::size_t arenaOffset = 0;  // aligns the first buffer to the cache line
  std::uint8_t* arenaBase() { return arena.data() + arenaOffset; }
};

using Job = std::vector<NodeViews>;

class ExecutorFactory {
 public:
  class IExecutor {
   public:
    virtual ~IExecutor() = default;
    virtual void Run(const std::vector<ImgView>& inputs, const std::vector<ImgView>& outputs) const = 0;
  };

  // Throws std::invalid_argument for a graph of fewer than two nodes or an
  // in-place pair on the first node (its inputs are the caller's images).
  std::unique_ptr<IExecutor> Create(std::int32_t threads, std::int32_t tileWidth, std::int32_t tileHeight,
                                    const std::vector<ImgView>& inputs, const std::vector<ImgView>& outputs,
                                    const std::vector<IFilterBase*>& nodes, const std::string& name) const;
};

class CBaseExecutor : public ExecutorFactory::IExecutor {
 public:
  CBaseExecutor(std::int32_t threads, std::int32_t tileWidth, std::int32_t tileHeight,
                const std::vector<ImgView>& inputs, const std::vector<ImgView>& outputs,
                const std::vector<IFilterBase*>& nodes, const std::string& name);
  void Run(const std::vector<ImgView>& inputs, const std::vector<ImgView>& outputs) const override;

  std::int32_t threads() const { return threads_; }
  std::int32_t tileWidth() const { return tileWidth_; }
  std::int32_t tileHeight() const { return tileHeight_; }
  const std::string& name() const { return name_; }
  const std::vector<BufferPlan>& plans() const { return plans_; }
  const std::vector<std::vector<Job>>& schedules() const { return schedules_; }

 private:
  std::vector<NodeViews> SizeBuffers(const std::vector<ImgView>& outputs) const;
  BufferPlan BuildPlan(const std::vector<NodeViews>& requirements, const std::vector<ImgView>& inputs,
                       const std::vector<ImgView>& outputs) const;
  void BuildSchedules(std::int32_t width, std::int32_t height);
  // The job of one tile; with no arena only its scratch size is worked out.
  Job BuildJob(BufferPlan& plan, const Rect& tile, std::size_t* bytes) const;

  std::int32_t threads_;
  std::int32_t tileWidth_;
  std::int32_t tileHeight_;
  std::string name_;
  std::vector<IFilterBase*> nodes_;
  std::vector<BufferPlan> plans_;
  // Run writes the caller's addresses into the jobs.
  mutable std::vector<std::vector<Job>> schedules_;
};

// Tile sizes near `preferred` that split a length evenly.
std::int32_t ChooseTileSize(std::int32_t length, std::int32_t preferred);
std::int32_t ChooseTileWidth(std::int32_t preferred, std::int32_t threads, std::int32_t width);
// A thread count below 1 counts as 1.
std::int32_t ChooseTileHeight(std::int32_t preferred, std::int32_t threads, std::int32_t height);
// (known, bytes), probed once per process.
std::pair<bool, std::int32_t> QueryL1CacheLineSize();

}  // namespace flt
