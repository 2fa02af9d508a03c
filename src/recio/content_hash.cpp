#include "recio/content_hash.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace packscan {
namespace {

constexpr std::uint64_t kMultiplier = 0x9e3779b97f4a7c15u;

// One word into the state: the multiplication carries each bit upwards, the
// shift brings the high bits back down for the next word.
std::uint64_t mixWord(std::uint64_t state, std::uint64_t word) {
  state = (state ^ word) * kMultiplier;
  return state ^ (state >> 29);
}

// Eight bytes, the first lowest. On a little-endian machine that is one load
// (the compiler does not merge the loop of shifts into one); elsewhere the
// bytes are put in that order one by one, so the digest is the same on both.
std::uint64_t loadWord(const char* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
  }
  unsigned char b[8];
  std::memcpy(b, bytes, 8);
  std::uint64_t word = 0;
  for (int k = 7; k >= 0; --k) word = (word << 8) | b[k];
  return word;
}

}  // namespace

void addBytes(ContentHash& hash, const char* data, std::size_t size) {
  std::size_t pending = hash.length % 8;  // bytes already in `carry`
  hash.length += size;
  while (size > 0 && pending != 0) {
    hash.carry |= std::uint64_t(static_cast<unsigned char>(*data)) << (8 * pending);
    ++data;
    --size;
    if (++pending == 8) {
      hash.state = mixWord(hash.state, hash.carry);
      hash.carry = 0;
      pending = 0;
    }
  }
  for (; size >= 8; data += 8, size -= 8) hash.state = mixWord(hash.state, loadWord(data));
  for (std::size_t k = 0; k < size; ++k)
    hash.carry |= std::uint64_t(static_cast<unsigned char>(data[k])) << (8 * k);
}

std::uint64_t digestOf(const ContentHash& hash) {
  // The length goes in last, so that trailing zero bytes still count.
  std::uint64_t h = mixWord(mixWord(hash.state, hash.carry), hash.length);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdu;
  h ^= h >> 33;
  return h;
}

int addFileContent(ContentHash& hash, int fd) {
  std::vector<char> buffer(64 * 1024);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    addBytes(hash, buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
}

std::string digestText(std::uint64_t digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int k = 15; k >= 0; --k, digest >>= 4) text[static_cast<std::size_t>(k)] = kDigits[digest & 15];
  return text;
}

}  // namespace packscan
