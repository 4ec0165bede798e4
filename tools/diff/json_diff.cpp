// Key-by-key comparison of two JSON documents, and its text and JSON forms.
#include "tools/diff/json_diff.h"

#include <cstdlib>

#include <algorithm>
#include <set>

namespace dxe_diff {
namespace {

using Json = nlohmann::ordered_json;

// The fields that name a record in a list, tried in this order; the first that every record has
// and that no two records share wins. Lists with none are compared by position.
const std::vector<std::vector<std::string>> kIdentities = {{"boot"}, {"handle"}, {"name", "guid"},
                                                           {"step"}, {"event"},  {"name"}};

std::string ScalarLabel(const Json& Value) {
  return Value.is_string() ? Value.get<std::string>() : Value.dump();
}

// Labels for each element of a list, or nothing when the list has no identity.
std::vector<std::string> ElementLabels(const Json& List) {
  if (List.empty()) {
    return {};
  }
  for (const auto& Fields : kIdentities) {
    std::vector<std::string> Labels;
    for (const auto& Element : List) {
      if (!Element.is_object()) {
        break;
      }
      std::string Label;
      bool Complete = true;
      for (const auto& Field : Fields) {
        if (!Element.contains(Field) || Element[Field].is_structured()) {
          Complete = false;
          break;
        }
        // A bare number reads as a position: name it ("event 5"), except a boot's own number.
        std::string Part = Element[Field].is_number() && Field != "boot"
                               ? Field + " " + ScalarLabel(Element[Field])
                               : ScalarLabel(Element[Field]);
        Label += (Label.empty() ? "" : " ") + Part;
      }
      if (!Complete) {
        break;
      }
      Labels.push_back(Label);
    }
    if (Labels.size() == List.size() &&
        std::set(Labels.begin(), Labels.end()).size() == Labels.size()) {
      return Labels;
    }
  }
  // Name-value pairs: [["Manufacturer", "Contoso"], ...].
  std::vector<std::string> Labels;
  for (const auto& Element : List) {
    if (!Element.is_array() || Element.size() != 2 || !Element[0].is_string()) {
      return {};
    }
    Labels.push_back(Element[0].get<std::string>());
  }
  return std::set(Labels.begin(), Labels.end()).size() == Labels.size()
             ? Labels
             : std::vector<std::string>{};
}

void Compare(const Json& A, const Json& B, const std::string& Path, std::vector<Difference>* Out);

} // namespace

bool HostMeasurement(const std::string& Key) {
  return Key == "stack-high-water";
}

namespace {

// A string in the report's "0x" and 16 hex digits form that holds an address of the host
// process: above any physical address of the board.
bool HostAddress(const Json& Value) {
  if (!Value.is_string()) {
    return false;
  }
  const std::string& Text = Value.get_ref<const std::string&>();
  if (Text.size() != 18 || Text.compare(0, 2, "0x") != 0) {
    return false;
  }
  const unsigned long long Number = std::strtoull(Text.c_str() + 2, nullptr, 16);
  return Number >= (1ULL << 44);
}

} // namespace

bool OnlyTheBuildDiffers(const Difference& D) {
  if (HostAddress(D.A) && HostAddress(D.B)) {
    return true;
  }
  const size_t Dot = D.Path.find_last_of('.');
  const std::string Key = Dot == std::string::npos ? D.Path : D.Path.substr(Dot + 1);
  const bool ImageEntry = D.Path.find("images[") != std::string::npos;
  return ImageEntry &&
         (Key == "format" || Key == "size" || Key == "linked-base" || Key == "unloaded");
}

namespace {

void CompareObjects(const Json& A, const Json& B, const std::string& Path,
                    std::vector<Difference>* Out) {
  auto Child = [&](const std::string& Key) { return Path.empty() ? Key : Path + "." + Key; };
  for (const auto& [Key, Value] : A.items()) {
    if (HostMeasurement(Key)) {
      continue;
    }
    if (B.contains(Key)) {
      Compare(Value, B[Key], Child(Key), Out);
    } else {
      Out->push_back({Child(Key), true, false, Value, nullptr});
    }
  }
  for (const auto& [Key, Value] : B.items()) {
    if (!A.contains(Key) && !HostMeasurement(Key)) {
      Out->push_back({Child(Key), false, true, nullptr, Value});
    }
  }
}

void CompareLists(const Json& A, const Json& B, const std::string& Path,
                  std::vector<Difference>* Out) {
  std::vector<std::string> LabelsA = ElementLabels(A);
  std::vector<std::string> LabelsB = ElementLabels(B);
  bool Keyed = (!LabelsA.empty() || A.empty()) && (!LabelsB.empty() || B.empty()) &&
               !(A.empty() && B.empty());
  if (!Keyed) {
    size_t Common = std::min(A.size(), B.size());
    for (size_t I = 0; I < Common; ++I) {
      Compare(A[I], B[I], Path + "[" + std::to_string(I) + "]", Out);
    }
    for (size_t I = Common; I < A.size(); ++I) {
      Out->push_back({Path + "[" + std::to_string(I) + "]", true, false, A[I], nullptr});
    }
    for (size_t I = Common; I < B.size(); ++I) {
      Out->push_back({Path + "[" + std::to_string(I) + "]", false, true, nullptr, B[I]});
    }
    return;
  }
  for (size_t I = 0; I < A.size(); ++I) {
    auto Match = std::find(LabelsB.begin(), LabelsB.end(), LabelsA[I]);
    std::string Element = Path + "[" + LabelsA[I] + "]";
    if (Match == LabelsB.end()) {
      Out->push_back({Element, true, false, A[I], nullptr});
    } else {
      const Json& Other = B[static_cast<size_t>(Match - LabelsB.begin())];
      // A name-value pair compares by its value alone.
      bool Pair = A[I].is_array() && Other.is_array();
      Compare(Pair ? A[I][1] : A[I], Pair ? Other[1] : Other, Element, Out);
    }
  }
  for (size_t I = 0; I < B.size(); ++I) {
    if (std::find(LabelsA.begin(), LabelsA.end(), LabelsB[I]) == LabelsA.end()) {
      Out->push_back({Path + "[" + LabelsB[I] + "]", false, true, nullptr, B[I]});
    }
  }
}

void Compare(const Json& A, const Json& B, const std::string& Path, std::vector<Difference>* Out) {
  if (A.is_object() && B.is_object()) {
    CompareObjects(A, B, Path, Out);
  } else if (A.is_array() && B.is_array()) {
    CompareLists(A, B, Path, Out);
  } else if (A != B) {
    Out->push_back({Path, true, true, A, B});
  }
}

bool IsHex(const std::string& Text) {
  return Text.size() % 2 == 0 && std::all_of(Text.begin(), Text.end(), [](char C) {
           return std::isxdigit(static_cast<unsigned char>(C));
         });
}

std::string ValueText(const Json& Value) {
  if (Value.is_object()) {
    std::string Keys = "{" + std::to_string(Value.size()) + " keys}";
    return Value.contains("name") && Value["name"].is_string() ? Value["name"].dump() + " " + Keys
                                                               : Keys;
  }
  if (Value.is_array()) {
    return "[" + std::to_string(Value.size()) + " items]";
  }
  std::string Text = Value.dump();
  return Text.size() > 80 ? Text.substr(0, 76) + "...\"" : Text;
}

constexpr size_t kLongString = 80;

// Where two long strings part: a byte offset for hex data, a character offset otherwise.
std::string LongStringText(const std::string& A, const std::string& B) {
  size_t At = 0;
  while (At < A.size() && At < B.size() && A[At] == B[At]) {
    ++At;
  }
  if (IsHex(A) && IsHex(B)) {
    return "data differs from byte " + std::to_string(At / 2) + " (" +
           std::to_string(A.size() / 2) + " and " + std::to_string(B.size() / 2) + " bytes)";
  }
  return "texts differ from character " + std::to_string(At) + " (" + std::to_string(A.size()) +
         " and " + std::to_string(B.size()) + " characters)";
}

} // namespace

std::vector<Difference> CompareJson(const Json& A, const Json& B, const std::string& Path) {
  std::vector<Difference> Out;
  Compare(A, B, Path, &Out);
  return Out;
}

std::string DifferenceText(const Difference& D) {
  if (!D.InA) {
    return "only in B: " + D.Path + " = " + ValueText(D.B);
  }
  if (!D.InB) {
    return "only in A: " + D.Path + " = " + ValueText(D.A);
  }
  if (D.A.is_string() && D.B.is_string() &&
      (D.A.get<std::string>().size() > kLongString ||
       D.B.get<std::string>().size() > kLongString)) {
    return D.Path + ": " + LongStringText(D.A.get<std::string>(), D.B.get<std::string>());
  }
  return D.Path + ": " + ValueText(D.A) + " -> " + ValueText(D.B);
}

Json DifferenceJson(const Difference& D) {
  Json Out;
  Out["path"] = D.Path;
  if (!D.InA || !D.InB) {
    Out["only-in"] = D.InA ? "A" : "B";
  }
  if (D.InA) {
    Out["a"] = D.A;
  }
  if (D.InB) {
    Out["b"] = D.B;
  }
  return Out;
}

} // namespace dxe_diff
