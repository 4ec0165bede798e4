// A structure-aware mutator for fuzz targets whose input is JSON: it parses the input, changes
// one value, key or element, and writes it back, so that mutations stay well-formed and reach the
// code behind the parser. Input that does not parse, and one mutation in four, get libFuzzer's
// own byte mutations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace dxe_fuzz {

using Json = nlohmann::ordered_json;

inline void CollectNodes(Json& Node, std::vector<Json*>* Nodes) {
  Nodes->push_back(&Node);
  if (Node.is_structured()) {
    for (auto& Child : Node) {
      CollectNodes(Child, Nodes);
    }
  }
}

inline Json InterestingNumber(std::mt19937_64& Rng, const Json& Was) {
  static const int64_t kValues[] = {
      0,   1,   -1,   2,    7,     8,     15,         16,         127,         128,
      255, 256, 4095, 4096, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFF, 0x100000000, INT64_MAX};
  switch (Rng() % 4) {
  case 0:
    return Was.is_number_integer() ? Json(Was.get<uint64_t>() + 1) : Json(1);
  case 1:
    return Was.is_number_integer() ? Json(static_cast<int64_t>(Was.get<uint64_t>() - 1)) : Json(-1);
  case 2:
    return Json(kValues[Rng() % std::size(kValues)]);
  default:
    return Json(static_cast<uint64_t>(Rng()) >> (Rng() % 64));
  }
}

inline Json InterestingString(std::mt19937_64& Rng, const std::string& Was) {
  switch (Rng() % 6) {
  case 0:
    return Json(std::string());
  case 1:
    return Json(Was.substr(0, Was.empty() ? 0 : Rng() % Was.size()));
  case 2:
    return Json(Was + Was);
  case 3: {
    std::string Changed = Was.empty() ? std::string("0") : Was;
    Changed[Rng() % Changed.size()] = "0123456789ABCDEFx-:. /\\"[Rng() % 23];
    return Json(Changed);
  }
  case 4:
    return Json(std::string(Rng() % 300, static_cast<char>('A' + Rng() % 26)));
  default:
    return Json("0x" + std::to_string(Rng() % 0x10000));
  }
}

// One change to one node of Document.
inline void MutateDocument(Json& Document, std::mt19937_64& Rng) {
  std::vector<Json*> Nodes;
  CollectNodes(Document, &Nodes);
  Json& Node = *Nodes[Rng() % Nodes.size()];
  const Json& Donor = *Nodes[Rng() % Nodes.size()];
  switch (Rng() % 8) {
  case 0: // another node's value here: moves known structures to new places
    Node = Json(Donor);
    return;
  case 1: { // another type
    static const Json kKinds[] = {nullptr, 0, "", Json::array(), Json::object(), true};
    Node = kKinds[Rng() % std::size(kKinds)];
    return;
  }
  default:
    break;
  }
  if (Node.is_number()) {
    Node = InterestingNumber(Rng, Node);
  } else if (Node.is_string()) {
    Node = InterestingString(Rng, Node.get<std::string>());
  } else if (Node.is_boolean()) {
    Node = !Node.get<bool>();
  } else if (Node.is_array()) {
    if (!Node.empty() && Rng() % 2 == 0) {
      Node.erase(Node.begin() + static_cast<std::ptrdiff_t>(Rng() % Node.size()));
    } else if (!Node.empty()) {
      Node.push_back(Json(Node[Rng() % Node.size()]));
    } else {
      Node.push_back(Json(Donor));
    }
  } else if (Node.is_object()) {
    if (!Node.empty() && Rng() % 2 == 0) {
      auto Victim = Node.begin();
      std::advance(Victim, static_cast<std::ptrdiff_t>(Rng() % Node.size()));
      Node.erase(Victim);
    } else {
      // A key copied from elsewhere in the document, with the donor's value.
      std::vector<std::string> Keys;
      for (Json* Each : Nodes) {
        if (Each->is_object()) {
          for (auto It = Each->begin(); It != Each->end(); ++It) {
            Keys.push_back(It.key());
          }
        }
      }
      if (!Keys.empty()) {
        Node[Keys[Rng() % Keys.size()]] = Json(Donor);
      }
    }
  } else {
    Node = InterestingNumber(Rng, Node);
  }
}

// Mutates the JSON text in Data[0, Size) in place; returns the new size.
inline size_t MutateJsonText(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed) {
  std::mt19937_64 Rng(Seed);
  // The byte-mutation share is drawn before parsing: those inputs need no document.
  if (Rng() % 4 == 0) {
    return LLVMFuzzerMutate(Data, Size, MaxSize);
  }
  Json Document = Json::parse(reinterpret_cast<const char*>(Data),
                              reinterpret_cast<const char*>(Data) + Size, nullptr, false);
  if (Document.is_discarded()) {
    return LLVMFuzzerMutate(Data, Size, MaxSize);
  }
  const unsigned Changes = 1 + static_cast<unsigned>(Rng() % 3);
  for (unsigned I = 0; I < Changes; ++I) {
    MutateDocument(Document, Rng);
  }
  const std::string Text = Document.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (Text.size() > MaxSize) {
    return LLVMFuzzerMutate(Data, Size, MaxSize);
  }
  std::memcpy(Data, Text.data(), Text.size());
  return Text.size();
}

} // namespace dxe_fuzz
