#pragma once
namespace packscan {
inline int writerWidth() { return 10; }
}  // namespace packscan
