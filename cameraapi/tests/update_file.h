#pragma once
// Update files as the firmware updater reads them: a zip of named members.

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace vision_test {

inline void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, text] : members) {
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// A zip written byte by byte, as a hostile update file may be: members of text stored as
// they are, and members of `zeros` zero bytes (a whole number of MiB) deflated to about
// a thousandth of that, made in moments from one deflated MiB repeated.
struct ZipMember {
  std::string name;
  std::string text;
  std::uint64_t zeros = 0;
};

inline void WriteZipByHand(const std::string& path, const std::vector<ZipMember>& members) {
  constexpr std::uint64_t kMiB = 1 << 20;
  std::string out, directory;
  const auto put = [](std::string& to, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>(value >> (8 * i)));
  };
  for (const auto& member : members) {
    std::string data = member.text;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(member.text.data()), static_cast<uInt>(member.text.size()));
    std::uint64_t size = member.text.size();
    if (member.zeros != 0) {
      ASSERT_EQ(member.zeros % kMiB, 0u);
      // After a sync flush every deflated MiB of zeros stands alone beside zeros.
      const std::string zeros(kMiB, '\0');
      z_stream z{};
      ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
      const auto deflated = [&](const std::string& in, int flush) {
        std::string chunk(kMiB, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_out = static_cast<uInt>(chunk.size());
        deflate(&z, flush);
        chunk.resize(chunk.size() - z.avail_out);
        return chunk;
      };
      const std::string first = deflated(zeros, Z_SYNC_FLUSH), next = deflated(zeros, Z_SYNC_FLUSH);
      const std::string last = deflated("", Z_FINISH);
      deflateEnd(&z);
      data = first;
      for (std::uint64_t i = 1; i < member.zeros / kMiB; ++i) data += next;
      data += last;
      const uLong mib = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(kMiB));
      crc = mib;
      for (std::uint64_t i = 1; i < member.zeros / kMiB; ++i) crc = crc32_combine(crc, mib, kMiB);
      size = member.zeros;
    }
    const std::uint64_t offset = out.size();
    const int method = member.zeros != 0 ? 8 : 0;
    std::string common;  // version, flags, method, time, date, CRC, sizes, name length, extra
    put(common, 20, 2), put(common, 0, 2), put(common, method, 2), put(common, 0, 2), put(common, 0x21, 2);
    put(common, crc, 4), put(common, data.size(), 4), put(common, size, 4), put(common, member.name.size(), 2);
    put(common, 0, 2);
    put(out, 0x04034b50, 4);
    out += common + member.name + data;
    put(directory, 0x02014b50, 4), put(directory, 20, 2);
    directory += common;
    put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 4);
    put(directory, offset, 4);
    directory += member.name;
  }
  const std::uint64_t at = out.size();
  out += directory;
  put(out, 0x06054b50, 4), put(out, 0, 2), put(out, 0, 2), put(out, members.size(), 2), put(out, members.size(), 2);
  put(out, directory.size(), 4), put(out, at, 4), put(out, 0, 2);
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace vision_test
