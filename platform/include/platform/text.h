#pragma once
// Text conversions between UTF-8 and the wide forms the Windows interfaces use.
// All of them are locale-independent and reject invalid input rather than guess.

#include <optional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

// UTF-8 to UTF-16; none when the input is not valid UTF-8 (overlong forms,
// surrogates, code points above U+10FFFF and truncated sequences included).
QZ_PLATFORM_API std::optional<std::u16string> utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8; none on an unpaired surrogate.
QZ_PLATFORM_API std::optional<std::string> utf16ToUtf8(std::u16string_view utf16);

// UTF-8 to the platform's wide text (UTF-32 here, UTF-16 on Windows); none when invalid.
QZ_PLATFORM_API std::optional<std::wstring> utf8ToWide(std::string_view utf8);

// Wide text back to UTF-8; none when it holds a value that is no code point.
QZ_PLATFORM_API std::optional<std::string> wideToUtf8(std::wstring_view wide);

// True when the bytes are valid UTF-8.
QZ_PLATFORM_API bool isValidUtf8(std::string_view bytes);

// Copy of the bytes with every invalid UTF-8 sequence replaced by U+FFFD, so the
// text can always go into strict JSON.
QZ_PLATFORM_API std::string sanitizeUtf8(std::string_view bytes);

}  // namespace platform
