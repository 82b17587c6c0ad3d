#pragma once
// A text file read line by line and written as the jig's MFC text files were:
// lines end in CR LF on disk, and a CR before a line feed is dropped on reading.
// Only a regular file is read or written (through the platform's doors): a
// FIFO, a device or a folder at the name is a file that cannot be opened.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/regular_file.h"

namespace jig {

class TextFile {
 public:
  enum class Mode { Read, Create };

  // The detectors' input files list at most the QZ660's 51752 records twice
  // over (registered and after), some 2.5 MB; a larger file is refused whole.
  static constexpr std::size_t kReadLimit = 4u << 20;

  TextFile(const std::filesystem::path& path, Mode mode) {
    if (mode == Mode::Read)
      open_ = platform::readRegularFile(path, kReadLimit, &text_) == platform::FileRead::Read;
    else
      out_ = std::make_unique<platform::FileReplacement>(path);
  }

  bool isOpen() const { return open_ || (out_ && out_->stream()); }

  // The next line without its line break; false at the end of the file.
  bool readLine(std::string& line) {
    if (!open_ || at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string::npos) end = text_.size();
    line.assign(text_, at_, end - at_);
    at_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // Writes the text as the whole file, each line feed as CR LF, and puts it in
  // the place of the earlier file once it is all on disk; false when not all of
  // it reached the file, and then the earlier file stays as it was.
  bool write(const std::string& text) {
    if (!out_ || !out_->stream()) return false;
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
      if (c == '\n') bytes.push_back('\r');
      bytes.push_back(c);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out_->stream()) == bytes.size();
    const bool placed = written && out_->commit() == platform::FileWritten::Written;
    out_.reset();
    return placed;
  }

 private:
  bool open_ = false;  // read whole
  std::string text_;
  std::size_t at_ = 0;
  std::unique_ptr<platform::FileReplacement> out_;
};

}  // namespace jig
