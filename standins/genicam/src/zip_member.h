#pragma once
// Zips of descriptions and updates: the closers of an archive and a member, and one
// member read whole into memory, bounded whatever its header claims.
#include <zip.h>

#include <cstdint>

namespace genicam_standin {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

enum class MemberRead { Read, TooLarge, Damaged };

// Appends the member's bytes to `bytes`, at most `cap` of them: a member that unpacks to
// more is TooLarge as soon as the bound is passed, before more is read or kept.
template <class Bytes>
MemberRead ReadBoundedMember(zip_file_t* file, uint64_t cap, Bytes& bytes) {
  char chunk[65536];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) return MemberRead::Damaged;
    if (n == 0) return MemberRead::Read;
    if (bytes.size() + static_cast<uint64_t>(n) > cap) return MemberRead::TooLarge;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace genicam_standin
