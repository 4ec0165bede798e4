// Driver image files that scenario keys name (an embedded driver of a capsule): looked up by a
// bare file name in the image folders the tool was given, and remembered for one parse so that
// the boot can name the images loaded from their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/boot/embedded_images.h"
#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

// The folders to look in, first match wins; without a call, the images folder next to the
// tool's drivers folder (../images).
void SetImageFolders(std::vector<std::filesystem::path> Folders);
// The folders for a --drivers DIR option: DIR itself, then DIR/../images; the build's images
// folder when DIR is empty.
std::vector<std::filesystem::path> ImageFoldersFor(const std::string& DriverDirectory);

// N is a file name such as "FmpSampleDxe.efi": its bytes, or a failure naming the key.
std::vector<uint8_t> ReadImageFile(const ScenarioNode& N);

// The files read since the last call, and forgets them (one parse's worth).
emu::board::EmbeddedImageFiles TakeImageFilesRead();

} // namespace dxe_tools
