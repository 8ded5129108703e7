#pragma once
// Stand-in for the C library's rand()/srand(): the same 0..32767 range and a
// fixed algorithm, so synthetic scenes are reproducible on every platform.
namespace platform {

constexpr int kCRandMax = 32767;
void csrand(unsigned seed);
int crand();  // 0..32767

}  // namespace platform
