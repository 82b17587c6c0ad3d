// Bounded string lengths, counted strings and bounded printf-style formatting.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/support.h"

namespace kernel {

namespace {
constexpr std::size_t kMaxChars = 512;
}

std::uint32_t narrowLength(const char* text) {
  if (!text) return kTooLong;
  for (std::size_t i = 0; i < kMaxChars; ++i)
    if (text[i] == 0) return static_cast<std::uint32_t>(i);
  return kTooLong;
}

std::uint32_t wideLengthBytes(const char16_t* text) {
  if (!text) return kTooLong;
  for (std::size_t i = 0; i < kMaxChars; ++i)
    if (text[i] == 0) return static_cast<std::uint32_t>(i * 2);
  return kTooLong;
}

NTSTATUS countedStringCreate(CountedString* string, const char16_t* text, std::uint32_t capacityBytes) {
  if (!string) return STATUS_INVALID_PARAMETER;
  *string = CountedString{0, 0, nullptr};
  std::uint32_t textBytes = 0;
  if (text) {
    textBytes = wideLengthBytes(text);
    if (textBytes == kTooLong) return STATUS_INVALID_PARAMETER;
  } else if (capacityBytes == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  const std::uint32_t capacity = capacityBytes ? capacityBytes : textBytes;
  if (capacity > 0xFFFF - 2) return STATUS_INVALID_PARAMETER;  // must fit the 16-bit fields
  auto* buffer = static_cast<char16_t*>(allocate(capacity + 2));
  if (!buffer) return STATUS_NO_MEMORY;
  const std::uint32_t n = std::min(capacity, textBytes) & ~1u;
  copy(buffer, text, n);
  string->buffer = buffer;
  string->capacity = static_cast<std::uint16_t>(capacity);
  string->length = static_cast<std::uint16_t>(n);
  return STATUS_SUCCESS;
}

void countedStringFree(CountedString* string) {
  if (!string) return;
  free(string->buffer);
  *string = CountedString{0, 0, nullptr};
}

// ---- formatting -----------------------------------------------------------------

namespace {

void appendPadded(std::u16string& out, const std::u16string& text, int width, bool left) {
  const int pad = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
  if (!left) out.append(static_cast<std::size_t>(pad), u' ');
  out += text;
  if (left) out.append(static_cast<std::size_t>(pad), u' ');
}

// Formats into 16-bit units; `wideFormat` says which texts %s takes. False
// when the format holds something this formatter does not do.
template <class Char>
bool formatUnits(std::u16string& out, const Char* fmt, bool wideFormat, std::va_list args) {
  for (const Char* p = fmt; *p; ++p) {
    if (*p != '%') {
      out += static_cast<char16_t>(*p);
      continue;
    }
    ++p;
    if (*p == '%') {
      out += u'%';
      continue;
    }
    std::string pattern = "%";
    bool left = false;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
      if (*p == '-') left = true;
      pattern += static_cast<char>(*p++);
    }
    int width = -1;
    if (*p == '*') {
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        width = -width;
      }
      pattern += std::to_string(width);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        width = (width < 0 ? 0 : width * 10) + (*p - '0');
        pattern += static_cast<char>(*p++);
      }
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
      if (precision >= 0) pattern += "." + std::to_string(precision);
    }
    enum class Len { None, H, HH, L, LL, Z, J, T, BigL, W } len = Len::None;
    if (*p == 'h') {
      len = p[1] == 'h' ? (++p, Len::HH) : Len::H;
      ++p;
    } else if (*p == 'l') {
      len = p[1] == 'l' ? (++p, Len::LL) : Len::L;
      ++p;
    } else if (*p == 'z') {
      len = Len::Z, ++p;
    } else if (*p == 'j') {
      len = Len::J, ++p;
    } else if (*p == 't') {
      len = Len::T, ++p;
    } else if (*p == 'L') {
      len = Len::BigL, ++p;
    } else if (*p == 'w') {
      len = Len::W, ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      len = Len::LL, p += 3;
    }
    const char conv = static_cast<char>(*p);
    if (conv == 0) return false;
    char numeric[128];
    int n = -1;
    switch (conv) {
      case 's':
      case 'S': {
        bool wide = (conv == 's') == wideFormat;
        if (len == Len::H) wide = false;
        if (len == Len::L || len == Len::W) wide = true;
        std::u16string text;
        if (wide) {
          const char16_t* s = va_arg(args, const char16_t*);
          if (!s) s = u"(null)";
          for (; *s && (precision < 0 || static_cast<int>(text.size()) < precision); ++s) text += *s;
        } else {
          const char* s = va_arg(args, const char*);
          if (!s) s = "(null)";
          for (; *s && (precision < 0 || static_cast<int>(text.size()) < precision); ++s)
            text += static_cast<char16_t>(static_cast<unsigned char>(*s));
        }
        appendPadded(out, text, width, left);
        continue;
      }
      case 'c':
      case 'C': {
        const int c = va_arg(args, int);
        appendPadded(out, std::u16string(1, static_cast<char16_t>(c)), width, left);
        continue;
      }
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X': {
        const bool isSigned = conv == 'd' || conv == 'i';
        const std::string s = pattern + "ll" + conv;
        long long v = 0;
        switch (len) {
          case Len::L: v = isSigned ? va_arg(args, long) : static_cast<long long>(va_arg(args, unsigned long)); break;
          case Len::LL: v = va_arg(args, long long); break;
          case Len::Z: v = static_cast<long long>(va_arg(args, std::size_t)); break;
          case Len::J: v = static_cast<long long>(va_arg(args, std::intmax_t)); break;
          case Len::T: v = static_cast<long long>(va_arg(args, std::ptrdiff_t)); break;
          default: {
            const int i = va_arg(args, int);
            if (len == Len::H) v = isSigned ? static_cast<short>(i) : static_cast<unsigned short>(i);
            else if (len == Len::HH) v = isSigned ? static_cast<signed char>(i) : static_cast<unsigned char>(i);
            else v = isSigned ? i : static_cast<unsigned>(i);
          }
        }
        n = std::snprintf(numeric, sizeof numeric, s.c_str(), v);
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        const double v = len == Len::BigL ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
        n = std::snprintf(numeric, sizeof numeric, (pattern + conv).c_str(), v);
        break;
      }
      case 'p':
        n = std::snprintf(numeric, sizeof numeric, (pattern + 'p').c_str(), va_arg(args, void*));
        break;
      default:
        return false;  // %n and unknown conversions are not done
    }
    if (n < 0 || n >= static_cast<int>(sizeof numeric)) return false;
    for (int i = 0; i < n; ++i) out += static_cast<char16_t>(numeric[i]);
  }
  return true;
}

}  // namespace

NTSTATUS formatV(char* buffer, std::size_t sizeBytes, const char* fmt, std::va_list args) {
  if (sizeBytes - 1 > 0x7FFFFFFE) {
    if (buffer && sizeBytes != 0) buffer[0] = 0;
    return STATUS_INVALID_PARAMETER;
  }
  if (!buffer || !fmt) return STATUS_INVALID_PARAMETER;
  std::u16string units;
  const bool ok = formatUnits(units, fmt, false, args);
  const std::size_t limit = sizeBytes - 1;
  const std::size_t n = std::min(units.size(), limit);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = units[i] < 0x100 ? static_cast<char>(units[i]) : '?';
  buffer[n] = 0;
  if (!ok || units.size() > limit) {
    buffer[sizeBytes - 1] = 0;
    return STATUS_BUFFER_OVERFLOW;
  }
  return STATUS_SUCCESS;
}

NTSTATUS format(char* buffer, std::size_t sizeBytes, const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  const NTSTATUS status = formatV(buffer, sizeBytes, fmt, args);
  va_end(args);
  return status;
}

NTSTATUS formatWide(char16_t* buffer, std::size_t sizeBytes, const char16_t* fmt, ...) {
  const std::size_t limit = sizeBytes / 2 - 1;
  if (limit > 0x7FFFFFFE) {
    if (buffer && sizeBytes >= 2) buffer[0] = 0;
    return STATUS_INVALID_PARAMETER;
  }
  if (!buffer || !fmt) return STATUS_INVALID_PARAMETER;
  std::u16string units;
  std::va_list args;
  va_start(args, fmt);
  const bool ok = formatUnits(units, fmt, true, args);
  va_end(args);
  const std::size_t n = std::min(units.size(), limit);
  std::memcpy(buffer, units.data(), n * 2);
  buffer[n] = 0;
  if (!ok || units.size() > limit) {
    buffer[limit] = 0;
    return STATUS_BUFFER_OVERFLOW;
  }
  return STATUS_SUCCESS;
}

}  // namespace kernel
