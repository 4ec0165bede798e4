// File contents that scenario keys take from the host: a path relative to the scenario file's
// folder (or absolute), which must name a regular, readable file of bounded size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/scenario/scenario_node.h"

namespace dxe_tools {

// The folder relative host paths start from, for the parse that follows.
void SetScenarioFolder(std::filesystem::path Folder);

// N is a host path: the file's bytes, at most MaxBytes, or a failure naming the key.
std::vector<uint8_t> ReadHostFile(const ScenarioNode& N, uint64_t MaxBytes);

} // namespace dxe_tools
