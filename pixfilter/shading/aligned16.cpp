// CAligned16Bits: 16-bit image rows padded to 16 bytes.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "pixkern/shading.h"

namespace {

constexpr unsigned long long kLargest = std::numeric_limits<unsigned int>::max();

// Row bytes of a width, or 0 when they do not fit in 32 bits.
unsigned int RowBytes(unsigned int width) {
  const unsigned long long bytes = ((static_cast<unsigned long long>(width) + 7) & ~7ull) * 2;
  return bytes > kLargest ? 0 : static_cast<unsigned int>(bytes);
}

}  // namespace

CAligned16Bits::CAligned16Bits(unsigned int width, unsigned int height) : m_width(width), m_height(height) {
  if (width != 0 && height != 0) {
    SetRowSize();
    if (m_rowSize != 0) Allocate(static_cast<unsigned long long>(m_rowSize) * height);
  }
}

CAligned16Bits::CAligned16Bits(const CAligned16Bits& other)
    : m_release(other.m_release),
      m_allocate(other.m_allocate),
      m_width(other.m_width),
      m_height(other.m_height),
      m_rowSize(other.m_rowSize) {
  const unsigned long long size = static_cast<unsigned long long>(m_rowSize) * m_height;
  Allocate(size);
  if (m_data && other.m_data) std::memcpy(m_data, other.m_data, size);
}

CAligned16Bits::CAligned16Bits(CAligned16Bits&& other) noexcept
    : m_release(other.m_release),
      m_allocate(other.m_allocate),
      m_fromAllocFunction(other.m_fromAllocFunction),
      m_data(std::exchange(other.m_data, nullptr)),
      m_width(other.m_width),
      m_height(other.m_height),
      m_rowSize(other.m_rowSize) {}

const CAligned16Bits& CAligned16Bits::operator=(const CAligned16Bits& other) {
  if (this == &other) return *this;
  Deallocate();
  m_width = other.m_width;
  m_height = other.m_height;
  m_rowSize = other.m_rowSize;
  m_allocate = other.m_allocate;
  m_release = other.m_release;
  const unsigned long long size = static_cast<unsigned long long>(m_rowSize) * m_height;
  Allocate(size);
  if (m_data && other.m_data) std::memcpy(m_data, other.m_data, size);
  return *this;
}

CAligned16Bits& CAligned16Bits::operator=(CAligned16Bits&& other) noexcept {
  if (this == &other) return *this;
  Deallocate();
  m_width = other.m_width;
  m_height = other.m_height;
  m_rowSize = other.m_rowSize;
  m_data = std::exchange(other.m_data, nullptr);
  m_fromAllocFunction = other.m_fromAllocFunction;
  m_allocate = other.m_allocate;
  m_release = other.m_release;
  return *this;
}

CAligned16Bits::~CAligned16Bits() { Deallocate(); }

unsigned short* CAligned16Bits::Get() const { return m_data; }
unsigned int CAligned16Bits::GetRowSize() const { return m_rowSize; }
unsigned int CAligned16Bits::GetWidth() const { return m_width; }
unsigned int CAligned16Bits::GetHeight() const { return m_height; }

bool CAligned16Bits::Realloc(unsigned int width, unsigned int height) {
  if (width == m_width && height == m_height) return m_data != nullptr;
  m_width = width;
  m_height = height;
  Deallocate();
  SetRowSize();
  if (m_rowSize != 0 || width == 0) Allocate(static_cast<unsigned long long>(m_rowSize) * height);
  return m_data != nullptr;
}

void CAligned16Bits::SetCustomAllocation(AllocFunction allocate, ReleaseFunction release) {
  m_allocate = std::move(allocate);
  m_release = std::move(release);
}

void CAligned16Bits::SetRowSize() { m_rowSize = RowBytes(m_width); }

// A size beyond 32 bits gets no memory rather than a wrapped, too small block.
// An empty image still gets a block, so that a resize to no rows succeeds.
void CAligned16Bits::Allocate(unsigned long long size) {
  m_data = nullptr;
  m_fromAllocFunction = false;
  if (size > kLargest) return;
  if (m_allocate) {
    if (unsigned char* p = m_allocate(static_cast<unsigned int>(size))) {
      m_data = reinterpret_cast<unsigned short*>(p);
      m_fromAllocFunction = true;
      return;
    }
  }
  const std::size_t bytes = size == 0 ? 16 : static_cast<std::size_t>((size + 15) & ~15ull);
  m_data = static_cast<unsigned short*>(std::aligned_alloc(16, bytes));
}

void CAligned16Bits::Deallocate() {
  if (!m_data) return;
  if (m_release && m_fromAllocFunction)
    m_release(reinterpret_cast<unsigned char*>(m_data));
  else
    std::free(m_data);
  m_data = nullptr;
  m_fromAllocFunction = false;
}
