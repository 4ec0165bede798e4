// The page's per-boot sections. Each lives in its own file under sections/ and registers itself
// with DXE_HTML_SECTION; it is drawn only for a boot whose JSON has its key.
#pragma once

#include <string>
#include <vector>

#include "tools/html/html_text.h"

namespace dxe_html {

struct BootView {
  const Json& Boot;
  const Json* Previous; // the boot before this one, or null for the first
  std::string Id;       // "boot-1": a prefix for element ids
};

using RenderSection = void (*)(const BootView& View, std::string* Out);

struct Section {
  int Order;         // place on the page, smallest first
  const char* Key;   // the boot JSON key that must be present
  const char* Id;    // short name, used in element ids and data-section
  const char* Title; // heading
  RenderSection Render;
};

std::vector<Section>& SectionTable();

struct SectionRegistration {
  explicit SectionRegistration(const Section& Entry) { SectionTable().push_back(Entry); }
};

#define DXE_HTML_SECTION(Name, ...)                                                                \
  const ::dxe_html::SectionRegistration Name##Registration {                                       \
    ::dxe_html::Section {                                                                          \
      __VA_ARGS__                                                                                  \
    }                                                                                              \
  }

// A table head from column titles.
std::string TableHead(std::initializer_list<const char*> Titles);
// A status cell: EFI_SUCCESS plain, anything else marked.
std::string StatusCell(const std::string& Status);

} // namespace dxe_html
