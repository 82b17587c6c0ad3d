#pragma once
// The strip loop both noise reduction commands run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "nr_types.h"

namespace qel::lorvan {

using NrRunState = ImageSource;

struct StripPlan {
  std::uint32_t count = 0;  // strips
  std::int32_t rows = 0;    // F: output rows a strip gives
};

// Strip count and height for a W x H image of C channels; none when a strip
// cannot hold even the overlap rows.
std::optional<StripPlan> planStrips(std::int64_t width, std::int64_t height, std::int64_t channels);

// Checks, strips, depth restore. `name` is the class name of the messages;
// `lowByteOutput` writes bytes (the caller's 8-bit output image).
HRESULT executeStrips(const wchar_t* name, NrRunState& state, NrDc7Param* param, bool lowByteOutput,
                      const std::function<void(std::uint32_t, std::uint32_t)>& progress);

}  // namespace qel::lorvan
