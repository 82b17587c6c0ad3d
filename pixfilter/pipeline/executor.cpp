#include "pipeline/executor.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "platform/parallel.h"
#include "platform/processor.h"

namespace flt {
namespace {

std::int32_t CeilDiv(std::int32_t a, std::int32_t b) { return (a + b - 1) / b; }

void SetRect(ImgView& v, const Rect& r) {
  v.x = r.left;
  v.y = r.top;
  v.width = r.Width();
  v.height = r.Height();
}

void RaiseTo(ImgView& v, const ImgView& by) {
  v.width = std::max(v.width, by.width);
  v.height = std::max(v.height, by.height);
  v.stride = std::max(v.stride, by.stride);
}

std::vector<ImgView> SlotViews(const std::vector<StageSlot>& slots) {
  std::vector<ImgView> views;
  views.reserve(slots.size());
  for (const StageSlot& s : slots) views.push_back(s.view);
  return views;
}

// The node must answer the same shape for every tile of the plan.
void TakeViews(std::vector<StageSlot>& slots, const std::vector<ImgView>& views) {
  if (views.size() != slots.size()) throw std::logic_error("filter node changed its requirements");
  for (std::size_t i = 0; i < views.size(); ++i) slots[i].view = views[i];
}

}  // namespace

std::unique_ptr<ExecutorFactory::IExecutor> ExecutorFactory::Create(
    std::int32_t threads, std::int32_t tileWidth, std::int32_t tileHeight, const std::vector<ImgView>& inputs,
    const std::vector<ImgView>& outputs, const std::vector<IFilterBase*>& nodes, const std::string& name) const {
  return std::make_unique<CBaseExecutor>(threads, tileWidth, tileHeight, inputs, outputs, nodes, name);
}

CBaseExecutor::CBaseExecutor(std::int32_t threads, std::int32_t tileWidth, std::int32_t tileHeight,
                             const std::vector<ImgView>& inputs, const std::vector<ImgView>& outputs,
                             const std::vector<IFilterBase*>& nodes, const std::string& name)
    : threads_(std::max(threads, 1)),
      tileWidth_(tileWidth),
      tileHeight_(tileHeight),
      name_(name),
      nodes_(nodes) {
  if (nodes_.size() < 2) throw std::invalid_argument("a filter graph needs at least two nodes");
  if (std::find(nodes_.begin(), nodes_.end(), nullptr) != nodes_.end())
    throw std::invalid_argument("a filter graph node is null");
  if (inputs.empty() || outputs.empty()) throw std::invalid_argument("a filter graph needs an input and an output");
  if (tileWidth_ < 1 || tileHeight_ < 1) throw std::invalid_argument("tile size must be positive");
  const std::int32_t width = outputs[0].width, height = outputs[0].height;
  if (width < 1 || height < 1) throw std::invalid_argument("empty output image");

  std::vector<NodeViews> requirements = SizeBuffers(outputs);
  const std::size_t n = nodes_.size();
  for (std::size_t i = 0; i < requirements[0].inputs.size() && i < inputs.size(); ++i)
    requirements[0].inputs[i].stride = inputs[i].stride;
  for (std::size_t i = 0; i < requirements[n].inputs.size() && i < outputs.size(); ++i)
    requirements[n].inputs[i].stride = outputs[i].stride;

  const BufferPlan plan = BuildPlan(requirements, inputs, outputs);
  plans_.assign(static_cast<std::size_t>(threads_), plan);
  BuildSchedules(width, height);
}

std::vector<NodeViews> CBaseExecutor::SizeBuffers(const std::vector<ImgView>& outputs) const {
  const std::size_t n = nodes_.size();
  const std::int32_t width = outputs[0].width, height = outputs[0].height;
  std::vector<NodeViews> table(n + 1);
  for (const ImgView& out : outputs) {
    ImgView v = MakeView(out.type, 0, 0, tileWidth_, tileHeight_);
    v.stride = out.stride;
    table[n].inputs.push_back(v);
  }
  for (std::int32_t y = 0; y < height; y += tileHeight_) {
    for (std::int32_t x = 0; x < width; x += tileWidth_) {
      ImgView tile = MakeView(outputs[0].type, x, y, std::min(x + tileWidth_, width), std::min(y + tileHeight_, height));
      tile.stride = outputs[0].stride;
      std::vector<ImgView> current{tile};
      for (std::size_t k = n; k-- > 0;) {
        NodeViews answer = nodes_[k]->GetRequirements(current);
        NodeViews& entry = table[k];
        if (entry.inputs.size() < answer.inputs.size()) entry = answer;
        for (std::size_t i = 0; i < entry.inputs.size() && i < answer.inputs.size(); ++i)
          RaiseTo(entry.inputs[i], answer.inputs[i]);
        for (std::size_t i = 0; i < entry.temporaries.size() && i < answer.temporaries.size(); ++i)
          RaiseTo(entry.temporaries[i], answer.temporaries[i]);
        current = std::move(answer.inputs);
      }
    }
  }
  return table;
}

BufferPlan CBaseExecutor::BuildPlan(const std::vector<NodeViews>& req, const std::vector<ImgView>& inputs,
                                    const std::vector<ImgView>& outputs) const {
  const std::size_t n = nodes_.size();
  BufferPlan plan;
  plan.inputs = inputs;
  plan.outputs = outputs;
  plan.stages.resize(n + 1);
  for (std::size_t k = 0; k < n; ++k) {
    for (const ImgView& t : req[k].temporaries) {
      plan.stages[k].temporaries.push_back(StageSlot{true, static_cast<std::int32_t>(plan.buffers.size()), t});
      plan.buffers.push_back(t);
    }
  }
  for (const ImgView& v : req[0].inputs) plan.stages[0].inputs.push_back(StageSlot{false, 0, v});
  for (const ImgView& v : req[n].inputs) plan.stages[n].inputs.push_back(StageSlot{false, 0, v});

  if (!nodes_[0]->GetInPlacePairs(req[1].inputs).empty())
    throw std::invalid_argument("the first filter node cannot work in place on the caller's images");
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const std::vector<ImgView>& outs = req[k + 1].inputs;
    std::vector<std::int32_t> shared(outs.size(), -1);
    for (const InPlacePair& p : nodes_[k]->GetInPlacePairs(outs)) {
      if (p.output < 0 || static_cast<std::size_t>(p.output) >= outs.size() || p.input < 0 ||
          static_cast<std::size_t>(p.input) >= plan.stages[k].inputs.size() ||
          !plan.stages[k].inputs[static_cast<std::size_t>(p.input)].isBuffer)
        throw std::invalid_argument("filter node names an in-place pair it does not have");
      shared[static_cast<std::size_t>(p.output)] = p.input;
    }
    for (std::size_t o = 0; o < outs.size(); ++o) {
      if (shared[o] < 0) {
        plan.stages[k + 1].inputs.push_back(
            StageSlot{true, static_cast<std::int32_t>(plan.buffers.size()), outs[o]});
        plan.buffers.push_back(outs[o]);
        continue;
      }
      const std::int32_t b = plan.stages[k].inputs[static_cast<std::size_t>(shared[o])].bufferIndex;
      ImgView& buffer = plan.buffers[static_cast<std::size_t>(b)];
      SetRect(buffer, UnionRect(ViewRect(buffer), ViewRect(outs[o])));
      buffer.stride = AlignStride(buffer.width * BytesPerPixel(buffer.type));
      plan.stages[k + 1].inputs.push_back(StageSlot{true, b, outs[o]});
    }
    for (NodeSlots& stage : plan.stages) {
      for (auto* list : {&stage.inputs, &stage.temporaries})
        for (StageSlot& slot : *list)
          if (slot.isBuffer) slot.view.stride = plan.buffers[static_cast<std::size_t>(slot.bufferIndex)].stride;
    }
  }
  std::size_t bytes = 0;
  for (const ImgView& b : plan.buffers)
    bytes += static_cast<std::size_t>(std::max(b.height, 0)) * static_cast<std::size_t>(std::max(b.stride, 0));
  plan.arenaBytes = bytes;
  return plan;
}

Job CBaseExecutor::BuildJob(BufferPlan& plan, const Rect& tile, std::size_t* bytes) const {
  const std::size_t n = nodes_.size();
  std::vector<NodeSlots> stages = plan.stages;
  for (StageSlot& slot : stages[n].inputs) SetRect(slot.view, tile);
  for (std::size_t k = n; k-- > 0;) {
    const NodeViews answer = nodes_[k]->GetRequirements(SlotViews(stages[k + 1].inputs));
    TakeViews(stages[k].inputs, answer.inputs);
    TakeViews(stages[k].temporaries, answer.temporaries);
  }
  for (std::size_t i = 0; i < stages[0].inputs.size(); ++i)
    if (!stages[0].inputs[i].isBuffer) stages[0].inputs[i].view.stride = plan.stages[0].inputs[i].view.stride;
  for (std::size_t i = 0; i < stages[n].inputs.size(); ++i)
    stages[n].inputs[i].view.stride = plan.stages[n].inputs[i].view.stride;

  std::vector<Rect> rects(plan.buffers.size());
  std::vector<bool> seen(plan.buffers.size(), false);
  for (std::size_t k = 0; k < n; ++k) {
    for (auto* list : {&stages[k].inputs, &stages[k].temporaries}) {
      for (const StageSlot& slot : *list) {
        if (!slot.isBuffer) continue;
        const auto b = static_cast<std::size_t>(slot.bufferIndex);
        rects[b] = seen[b] ? UnionRect(rects[b], ViewRect(slot.view)) : ViewRect(slot.view);
        seen[b] = true;
      }
    }
  }
  std::vector<ImgView> buffers = plan.buffers;
  std::size_t offset = 0;
  std::uint8_t* base = bytes ? nullptr : plan.arenaBase();
  for (std::size_t b = 0; b < buffers.size(); ++b) {
    if (rects[b].Width() * BytesPerPixel(buffers[b].type) > buffers[b].stride)
      throw std::logic_error("filter node asked for a wider buffer than planned");
    SetRect(buffers[b], rects[b]);
    if (base) buffers[b].data = base + offset;
    offset += static_cast<std::size_t>(std::max(rects[b].Height(), 0)) * static_cast<std::size_t>(buffers[b].stride);
  }
  if (bytes) *bytes = offset;

  Job job(n + 1);
  for (std::size_t k = 0; k <= n; ++k) {
    const auto convert = [&](const std::vector<StageSlot>& slots, std::vector<ImgView>& views) {
      for (const StageSlot& slot : slots) {
        ImgView v = slot.view;
        if (slot.isBuffer) {
          const ImgView& buffer = buffers[static_cast<std::size_t>(slot.bufferIndex)];
          v.stride = buffer.stride;
          v.data = base ? PixelAddress(buffer, v.x - buffer.x, v.y - buffer.y) : nullptr;
        } else {
          v.data = nullptr;
        }
        views.push_back(v);
      }
    };
    convert(stages[k].inputs, job[k].inputs);
    convert(stages[k].temporaries, job[k].temporaries);
  }
  return job;
}

void CBaseExecutor::BuildSchedules(std::int32_t width, std::int32_t height) {
  const std::int32_t columns = CeilDiv(width, tileWidth_), rows = CeilDiv(height, tileHeight_);
  const std::int64_t tiles = static_cast<std::int64_t>(columns) * rows;
  const auto tileRect = [&](std::int64_t t) {
    const std::int32_t x = static_cast<std::int32_t>(t % columns) * tileWidth_;
    const std::int32_t y = static_cast<std::int32_t>(t / columns) * tileHeight_;
    return Rect{x, y, std::min(x + tileWidth_, width), std::min(y + tileHeight_, height)};
  };
  // A tile whose buffers outgrow the first tile's plan still fits its arena.
  std::size_t needed = plans_[0].arenaBytes;
  for (std::int64_t t = 0; t < tiles; ++t) {
    std::size_t bytes = 0;
    BuildJob(plans_[0], tileRect(t), &bytes);
    needed = std::max(needed, bytes);
  }
  const auto line = QueryL1CacheLineSize();
  const std::size_t align = line.first && line.second > 0 ? static_cast<std::size_t>(line.second) : 32;
  for (BufferPlan& plan : plans_) {
    plan.arenaBytes = needed;
    plan.arena.assign(needed + align, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(plan.arena.data());
    plan.arenaOffset = (align - address % align) % align;
  }
  schedules_.assign(static_cast<std::size_t>(threads_), {});
  for (std::int64_t t = 0; t < tiles; ++t) {
    const auto s = static_cast<std::size_t>(t * threads_ / tiles);
    schedules_[s].push_back(BuildJob(plans_[s], tileRect(t), nullptr));
  }
}

void CBaseExecutor::Run(const std::vector<ImgView>& inputs, const std::vector<ImgView>& outputs) const {
  const std::size_t n = nodes_.size();
  platform::parallelFor(static_cast<std::uint32_t>(threads_), [&](std::uint32_t s) {
    for (Job& job : schedules_[s]) {
      for (std::size_t i = 0; i < job[0].inputs.size() && i < inputs.size(); ++i)
        job[0].inputs[i].data = PixelAddress(inputs[i], job[0].inputs[i].x, job[0].inputs[i].y);
      for (std::size_t i = 0; i < job[n].inputs.size() && i < outputs.size(); ++i)
        job[n].inputs[i].data = PixelAddress(outputs[i], job[n].inputs[i].x, job[n].inputs[i].y);
      for (std::size_t k = 0; k < n; ++k) nodes_[k]->Process(job[k].inputs, job[k].temporaries, job[k + 1].inputs);
    }
  });
}

std::int32_t ChooseTileSize(std::int32_t length, std::int32_t preferred) {
  const std::int32_t q = length / preferred;
  std::int32_t best = 0;
  for (std::int32_t i = std::max(1, q - 1); i <= q + 1; ++i) {
    std::int32_t c = CeilDiv(length, i);
    if (c & 1) ++c;
    if (std::abs(c - preferred) < std::abs(best - preferred)) best = c;
  }
  return best;
}

std::int32_t ChooseTileWidth(std::int32_t preferred, std::int32_t, std::int32_t width) {
  return width < preferred ? preferred : ChooseTileSize(width, preferred);
}

std::int32_t ChooseTileHeight(std::int32_t preferred, std::int32_t threads, std::int32_t height) {
  // More threads than rows gives one-row shares; the division cannot overflow.
  threads = std::clamp(threads, 1, std::max(height, 1));
  if (height < preferred || height / threads == preferred) return preferred;
  return ChooseTileSize(CeilDiv(height, threads), preferred);
}

std::pair<bool, std::int32_t> QueryL1CacheLineSize() {
  static const std::pair<bool, std::int32_t> size = [] {
    const auto line = platform::cpu::l1CacheLineSize();
    return line ? std::make_pair(true, static_cast<std::int32_t>(*line)) : std::make_pair(false, 0);
  }();
  return size;
}

}  // namespace flt
