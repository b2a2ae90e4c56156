/*
 * Implements the memory, string, file and null streams and the one chunked copy between any two of
 * them. The memory and string streams share a read helper that copies from one position, which
 * both Read and Write advance. The memory stream writes only inside its fixed block, while the
 * string stream resizes its string to fit. CopyStream pulls chunks of kCopyChunkSize bytes from
 * the source and writes them to the target, checking the callback for cancel before and after each
 * write and stopping at the first read of zero bytes.
 */
#include "net/seq_stream.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace QuickKit {
namespace {

void SetCount(std::uint32_t* out, std::uint32_t value) {
  if (out != nullptr) *out = value;
}

// Shared by the memory and string streams: copy what is left from position.
HRESULT ReadAt(const std::uint8_t* data, std::size_t size, std::uint32_t& position, void* buffer,
               std::uint32_t count, std::uint32_t* bytesRead) {
  // At or past the end, left is 0, so nothing is copied and any nonzero count gets S_FALSE.
  const std::size_t left = size > position ? size - position : 0;
  const auto n = static_cast<std::uint32_t>(count < left ? count : left);
  if (n != 0) std::memcpy(buffer, data + position, n);
  position += n;
  SetCount(bytesRead, n);
  // With 10 bytes left and count 512, 10 bytes are copied and the result is S_FALSE; a count of 0
  // returns S_OK.
  return count > left ? S_FALSE : S_OK;
}

}  // namespace

MemoryAsSeqStream::MemoryAsSeqStream(void* data, std::uint32_t size)
    : m_data(static_cast<std::uint8_t*>(data)), m_readData(m_data), m_size(size) {}

// No writable pointer is kept, and Write uses that to refuse.
MemoryAsSeqStream::MemoryAsSeqStream(const void* data, std::uint32_t size)
    : m_data(nullptr), m_readData(static_cast<const std::uint8_t*>(data)), m_size(size) {}

HRESULT MemoryAsSeqStream::Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  return ReadAt(m_readData, m_size, m_position, buffer, count, bytesRead);
}

HRESULT MemoryAsSeqStream::Write(const void* buffer, std::uint32_t count,
                                 std::uint32_t* bytesWritten) {
  SetCount(bytesWritten, 0);
  if (m_data == nullptr) return E_ACCESSDENIED;
  // In 64 bits: position + count must not wrap around.
  if (std::uint64_t{m_position} + count > m_size) return E_OUTOFMEMORY;
  // Reached only when the whole count fits, so a write is never cut short.
  if (count != 0) std::memcpy(m_data + m_position, buffer, count);
  m_position += count;
  SetCount(bytesWritten, count);
  return S_OK;
}

StringAsSeqStreamA::StringAsSeqStreamA(std::string* target) : m_target(target) {}

HRESULT StringAsSeqStreamA::Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) {
  return ReadAt(reinterpret_cast<const std::uint8_t*>(m_target->data()), m_target->size(),
                m_position, buffer, count, bytesRead);
}

HRESULT StringAsSeqStreamA::Write(const void* buffer, std::uint32_t count,
                                  std::uint32_t* bytesWritten) {
  SetCount(bytesWritten, 0);
  const std::uint64_t end = std::uint64_t{m_position} + count;
  if (end > std::numeric_limits<std::uint32_t>::max())
    return E_OUTOFMEMORY;  // the position could not follow
  try {
    // Resizing to end also cuts off what lay beyond: after reading 5 bytes of a 100-byte string, a
    // 10-byte write leaves it 15 bytes long.
    m_target->resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
  if (count != 0) std::memcpy(m_target->data() + m_position, buffer, count);
  m_position = static_cast<std::uint32_t>(end);
  SetCount(bytesWritten, count);
  return S_OK;
}

WinFileAsSeqStream::WinFileAsSeqStream(NativeFile file) : m_file(file) {}

// With zero bytes read, a CopyStream from it ends after its first read.
HRESULT NullSeqStream::Read(void*, std::uint32_t, std::uint32_t* bytesRead) {
  SetCount(bytesRead, 0);
  return S_FALSE;
}

HRESULT NullSeqStream::Write(const void*, std::uint32_t, std::uint32_t*) { return S_OK; }

HRESULT CopyStream(ISequentialStream* source, IProgressCallback* callback,
                   ISequentialStream* target, std::uint32_t total, std::uint64_t limit) {
  if (source == nullptr || target == nullptr) return E_INVALIDARG;

  std::uint8_t buffer[kCopyChunkSize];
  std::uint32_t done = 0;
  // Counted apart from done, which the callback gets in 32 bits and which
  // wraps after 4 GiB.
  std::uint64_t copied = 0;
  std::uint32_t read = 0;
  HRESULT hr = source->Read(buffer, kCopyChunkSize, &read);
  if (FAILED(hr)) return hr;
  // Only a read of zero bytes ends the loop: S_FALSE from a short read
  // does not.
  while (read != 0) {
    if (callback != nullptr && callback->IsCancelled()) return E_ABORT;
    // Checked before the write, so no byte past the limit reaches the target: with limit 1000 and
    // 900 copied, a 512-byte read fails.
    if (read > limit - copied) return kStreamTooLong;
    copied += read;
    std::uint32_t written = 0;
    hr = target->Write(buffer, read, &written);
    if (FAILED(hr)) return hr;
    // Only the bytes the target reports count, so a NullSeqStream target leaves done at 0.
    done += written;
    if (callback != nullptr) {
      if (callback->IsCancelled()) return E_ABORT;
      callback->OnProgress(done, total);
    }
    // Reset so that a source which leaves the count untouched reads as zero and ends the loop.
    read = 0;
    hr = source->Read(buffer, kCopyChunkSize, &read);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace QuickKit
