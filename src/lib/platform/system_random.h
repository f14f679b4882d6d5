#pragma once

#include <cstddef>

namespace kitefin {

// Fills `size` bytes from the operating system's cryptographic random source.
void fill_system_random(unsigned char* bytes, std::size_t size);

}  // namespace kitefin
