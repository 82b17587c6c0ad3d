#pragma once
// An FFmpeg muxer's output written through a file its caller already holds
// open, in place of an output the muxer would open by name: a file that
// another program puts at the name meanwhile (a link, its own file renamed
// over it) is never opened, emptied or written. Shared by the movie writer
// and the camera SDK's AVI coders; include it only where FFmpeg is.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace qelmarwen {

namespace detail {

// The output's own duplicate of the descriptor and its own position (a
// duplicate shares the file offset with the caller's descriptor, so every
// write says where it goes).
struct DescriptorFile {
  int fd = -1;
  int64_t position = 0;
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif

inline int WriteAll(void* opaque, WrittenBytes data, int size) {
  auto* file = static_cast<DescriptorFile*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(file->fd, data + done, static_cast<size_t>(size - done), file->position + done);
    if (n < 0 && errno == EINTR) continue;
    // A file that takes nothing more (a full disk, a size limit) fails the write.
    if (n <= 0) return n == 0 ? AVERROR(ENOSPC) : AVERROR(errno);
    done += static_cast<int>(n);
  }
  file->position += size;
  return size;
}

inline int64_t Seek(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<DescriptorFile*>(opaque);
  struct stat st {};
  if (whence & AVSEEK_SIZE) return ::fstat(file->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  int64_t to = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to += file->position; break;
    case SEEK_END:
      if (::fstat(file->fd, &st) != 0) return AVERROR(errno);
      to += st.st_size;
      break;
    default: return AVERROR(EINVAL);
  }
  if (to < 0) return AVERROR(EINVAL);
  file->position = to;
  return to;
}

}  // namespace detail

inline constexpr int kDescriptorOutputBufferBytes = 32768;

// Gives the muxer (before its header is written) an output over its own
// duplicate of `descriptor`, which must be a regular file open for writing;
// the file is emptied and written from its start. 0, or a negative AVERROR
// with nothing attached.
inline int AttachDescriptorOutput(AVFormatContext* format, int descriptor) {
  if (format == nullptr || format->pb != nullptr || descriptor < 0) return AVERROR(EINVAL);
  struct stat st {};
  const int access = ::fcntl(descriptor, F_GETFL);
  if (access < 0 || ::fstat(descriptor, &st) != 0) return AVERROR(errno);
  if (!S_ISREG(st.st_mode)) return AVERROR(EINVAL);
  if ((access & O_ACCMODE) == O_RDONLY || (access & O_APPEND) != 0) return AVERROR(EBADF);
  auto* file = new (std::nothrow) detail::DescriptorFile;
  if (file == nullptr) return AVERROR(ENOMEM);
  file->fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  int error = file->fd < 0 ? AVERROR(errno) : 0;
  if (error == 0 && ::ftruncate(file->fd, 0) != 0) error = AVERROR(errno);
  auto* buffer = error == 0 ? static_cast<unsigned char*>(av_malloc(kDescriptorOutputBufferBytes)) : nullptr;
  if (error == 0 && buffer == nullptr) error = AVERROR(ENOMEM);
  AVIOContext* io = nullptr;
  if (error == 0) {
    io = avio_alloc_context(buffer, kDescriptorOutputBufferBytes, 1, file, nullptr, &detail::WriteAll, &detail::Seek);
    if (io == nullptr) error = AVERROR(ENOMEM);
  }
  if (error != 0) {
    av_free(buffer);
    if (file->fd >= 0) ::close(file->fd);
    delete file;
    return error;
  }
  // Whole buffers at a time, as a file the muxer opens itself is written
  // (else the muxer's flush points would write every packet at once).
  io->min_packet_size = kDescriptorOutputBufferBytes;
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return 0;
}

// True when the muxer writes through an output of AttachDescriptorOutput.
inline bool HasDescriptorOutput(const AVFormatContext* format) {
  return format != nullptr && format->pb != nullptr && (format->flags & AVFMT_FLAG_CUSTOM_IO) != 0;
}

// Writes what the output holds, frees it and closes its duplicate: 0, or the
// first write error (or the close's) as a negative AVERROR. Nothing to do
// without one.
inline int DetachDescriptorOutput(AVFormatContext* format) {
  if (!HasDescriptorOutput(format)) return 0;
  AVIOContext* io = format->pb;
  avio_flush(io);
  int result = io->error < 0 ? io->error : 0;
  auto* file = static_cast<detail::DescriptorFile*>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
  format->pb = nullptr;
  format->flags &= ~AVFMT_FLAG_CUSTOM_IO;
  if (file != nullptr) {
    if (::close(file->fd) != 0 && result == 0) result = AVERROR(errno);
    delete file;
  }
  return result;
}

}  // namespace qelmarwen
