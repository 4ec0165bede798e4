// The memory that holds each loaded image's driver-wide state: the writable data of a host
// image, the whole mapping of a PE32+ image. Pool that a driver's own state still points at
// when the boot ends is kept on purpose (a name remembered for a later pass), not lost.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace emu {

class ImageService;

// Of the given addresses, those that an aligned pointer in some image's state holds, each with
// the name of that image.
std::unordered_map<uintptr_t, std::string>
HeldByDriverState(const ImageService& Images, const std::unordered_set<uintptr_t>& Addresses);

} // namespace emu
