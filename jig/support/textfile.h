#pragma once
// A text file read line by line and written as the jig's MFC text files were:
// lines end in CR LF on disk, and a CR before a line feed is dropped on reading.

#include <filesystem>
#include <fstream>
#include <string>

namespace jig {

class TextFile {
 public:
  enum class Mode { Read, Create };

  TextFile(const std::filesystem::path& path, Mode mode) : mode_(mode) {
    if (mode == Mode::Read)
      in_.open(path, std::ios::binary);
    else
      out_.open(path, std::ios::binary | std::ios::trunc);
  }

  bool isOpen() const { return mode_ == Mode::Read ? in_.is_open() : out_.is_open(); }

  // The next line without its line break; false at the end of the file.
  bool readLine(std::string& line) {
    if (!std::getline(in_, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }

  // Writes the text, each line feed as CR LF.
  bool write(const std::string& text) {
    for (char c : text) {
      if (c == '\n') out_.put('\r');
      out_.put(c);
    }
    return static_cast<bool>(out_);
  }

 private:
  Mode mode_;
  std::ifstream in_;
  std::ofstream out_;
};

}  // namespace jig
