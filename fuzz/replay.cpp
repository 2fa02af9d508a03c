// A fuzz target without libFuzzer: every seed of its corpus, then a fixed
// number of mutations of them made by a seeded generator (bytes flipped,
// inserted, removed or repeated, the text cut short, two seeds spliced), all
// through the target's LLVMFuzzerTestOneInput. The checked build runs it
// under the sanitizers as a test; it gives the same inputs on every run, and
// each input is first written to <target>.input in the working folder, so a
// finding leaves its input there (a crash or a sanitizer report ends the
// process before it could be written after). libFuzzer's guided search
// (fuzz/run.sh) explores further.
//
//   replay_<target> <corpus folder> <mutations>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: a small generator whose sequence is the same everywhere.
struct Generator {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Bytes that matter to the formats read: digits, signs, blanks, line ends, NUL.
constexpr char kInteresting[] = "0123456789+-.eE \t\r\n\0\"{}[],:\xff";

Bytes mutated(const std::vector<Bytes>& seeds, Generator& random) {
  Bytes bytes = seeds[random.below(seeds.size())];
  const int edits = 1 + static_cast<int>(random.below(4));
  for (int k = 0; k < edits; ++k) {
    const std::size_t at = random.below(bytes.size() + 1);
    switch (random.below(6)) {
      case 0:  // a byte changed
        if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(random.next());
        break;
      case 1:  // a byte that matters put in place of one
        if (at < bytes.size()) bytes[at] = static_cast<std::uint8_t>(kInteresting[random.below(sizeof kInteresting)]);
        break;
      case 2:  // a byte inserted
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<std::uint8_t>(kInteresting[random.below(sizeof kInteresting)]));
        break;
      case 3: {  // a stretch removed
        const std::size_t length = std::min(bytes.size() - std::min(at, bytes.size()), 1 + random.below(64));
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        break;
      }
      case 4: {  // a stretch repeated
        const std::size_t length = std::min(bytes.size() - std::min(at, bytes.size()), 1 + random.below(256));
        const Bytes stretch(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), stretch.begin(), stretch.end());
        break;
      }
      default: {  // cut short, or the rest taken from another seed
        bytes.resize(at);
        if (random.below(2) == 0) {
          const Bytes& other = seeds[random.below(seeds.size())];
          const std::size_t from = random.below(other.size() + 1);
          bytes.insert(bytes.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        }
      }
    }
  }
  return bytes;
}

void keep(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <corpus folder> <mutations>\n", argv[0]);
    return 1;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());  // the same order, so the same inputs, everywhere
  if (paths.empty()) {
    std::fprintf(stderr, "%s: no seed in %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string kept = std::filesystem::path(argv[0]).filename().string() + ".input";
  auto run = [&kept](const Bytes& input) {
    keep(kept, input);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  };
  std::vector<Bytes> seeds;
  for (const auto& path : paths) {
    seeds.push_back(fileBytes(path));
    run(seeds.back());
  }
  const long mutations = std::strtol(argv[2], nullptr, 10);
  Generator random{20261213};
  for (long k = 0; k < mutations; ++k) run(mutated(seeds, random));
  std::filesystem::remove(kept);
  std::printf("%zu seeds and %ld mutations of them: no finding\n", seeds.size(), mutations);
  return 0;
}
