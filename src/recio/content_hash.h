#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace packscan {

// A 64-bit digest of a stream of bytes, fed in pieces of any size: the same
// bytes give the same digest however they are cut. It tells two versions of a
// file apart, also after the file was copied or unpacked elsewhere (where its
// inode and times change); it is not meant to resist a forger.
struct ContentHash {
  std::uint64_t state = 0x243f6a8885a308d3u;
  std::uint64_t length = 0;
  std::uint64_t carry = 0;  // the bytes of a word not yet complete, first byte lowest
};

void addBytes(ContentHash& hash, const char* data, std::size_t size);
std::uint64_t digestOf(const ContentHash& hash);

// Adds the whole content of an open file, read from its start (pread: its
// offset stays). Gives 0, or the errno of a read that failed.
int addFileContent(ContentHash& hash, int fd);

// A digest as 16 lowercase hexadecimal digits.
std::string digestText(std::uint64_t digest);

}  // namespace packscan
