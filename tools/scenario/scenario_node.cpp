// The checked readers of scenario values: types, ranges, GUIDs, hex bytes and ASCII text.
#include "tools/scenario/scenario_node.h"

#include <charconv>
#include <sstream>
#include <tuple>

#include "platform/components/hob_records.h"
#include "platform/text/efi_text.h"

namespace dxe_tools {
namespace {

using emu::HexDigit;

// Implements the checks that stand between raw JSON values and the scenario model. Each reader
// tests the JSON type first, then the range or form, and returns a plain value; a mismatch goes to
// Fail, which throws ScenarioError with the node's path and so ends the parse. DateTime alone can
// also answer "not in this form" without failing. CheckKeys serves both Object overloads, and Hex
// calls itself for arrays.
template <class Names>
void CheckKeys(const ScenarioNode& N, const Names& Known) {
  if (!N.Value.is_object()) {
    N.Fail("expected an object");
  }
  for (const auto& [Name, Member] : N.Value.items()) {
    bool Found = false;
    for (const char* K : Known) {
      Found = Found || Name == K;
    }
    if (!Found) {
      std::string List;
      for (const char* K : Known) {
        List += List.empty() ? "" : ", ";
        List += K;
      }
      // Fails on the member's node and not on N, so the message's path ends in the unknown key
      // itself.
      N.Key(Name).Fail("unknown key (known keys: " + List + ")");
    }
  }
}

} // namespace

void ScenarioNode::Object(std::initializer_list<const char*> Known) const {
  CheckKeys(*this, Known);
}

void ScenarioNode::Object(const std::vector<const char*>& Known) const {
  CheckKeys(*this, Known);
}

void ScenarioNode::Array() const {
  if (!Value.is_array()) {
    Fail("expected an array");
  }
}

bool ScenarioNode::Bool() const {
  if (!Value.is_boolean()) {
    Fail("expected true or false");
  }
  return Value.get<bool>();
}

std::string ScenarioNode::String() const {
  if (!Value.is_string()) {
    Fail("expected a string");
  }
  return Value.get<std::string>();
}

uint64_t ScenarioNode::Integer(uint64_t Max, uint64_t Min) const {
  uint64_t Result = 0;
  bool Ok = false;
  // The JSON library stores a parsed integer without a minus sign as unsigned, so 5 is taken here
  // and -5 falls to the next branch. A number written as 5.0 is a float and matches no branch.
  if (Value.is_number_unsigned()) {
    Result = Value.get<uint64_t>();
    Ok = true;
  } else if (Value.is_number_integer()) {
    Ok = false; // negative
  } else if (Value.is_string()) {
    const std::string Text = Value.get<std::string>();
    // Requires at least one digit after "0x" and allows at most 16, so the value cannot overflow
    // 64 bits.
    if (Text.size() > 2 && Text.size() <= 18 && Text[0] == '0' &&
        (Text[1] == 'x' || Text[1] == 'X')) {
      Ok = true;
      for (size_t I = 2; I < Text.size(); ++I) {
        int Digit = HexDigit(Text[I]);
        Ok = Ok && Digit >= 0;
        // Worked for "0x1F": 0 * 16 + 1 = 1, then 1 * 16 + 15 = 31. A bad digit counts as 0 here,
        // but Ok stays false and the value is refused below.
        Result = Result * 16 + static_cast<uint64_t>(Digit < 0 ? 0 : Digit);
      }
    }
  }
  if (!Ok || Result < Min || Result > Max) {
    std::ostringstream Message;
    Message << "expected an integer from " << Min << " to " << Max
            << " (a number, or a string such as \"0x1F\")";
    Fail(Message.str());
  }
  return Result;
}

EFI_GUID ScenarioNode::Guid() const {
  EFI_GUID Result{};
  if (!Value.is_string() || !emu::board::ParseGuid(Value.get<std::string>(), &Result)) {
    Fail("expected a GUID like 947C974A-C5AA-48A2-A477-1A4C9F52E782");
  }
  return Result;
}

EFI_STATUS ScenarioNode::Status() const {
  EFI_STATUS Result = EFI_SUCCESS;
  // Only text that starts with "EFI_" is looked up as a name; a number or a "0x" string goes on to
  // Integer.
  if (Value.is_string() && Value.get<std::string>().rfind("EFI_", 0) == 0) {
    if (!emu::StatusFromName(Value.get<std::string>(), &Result)) {
      Fail("unknown status name (expected one such as \"EFI_DEVICE_ERROR\")");
    }
    return Result;
  }
  return Integer();
}

std::optional<EFI_TIME> ScenarioNode::DateTime() const {
  // A value that is no string becomes empty text, fails the length test below and so gives none
  // instead of an error.
  const std::string Text = Value.is_string() ? Value.get<std::string>() : "";
  // "YYYY-MM-DD hh:mm:ss": six numbers of fixed width between fixed separators.
  static constexpr struct {
    size_t At, Width;
  } kFields[] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
  // The length is tested first, which keeps the fixed indexes here and the field ranges below
  // inside the text.
  if (Text.size() != 19 || Text[4] != '-' || Text[7] != '-' || Text[10] != ' ' || Text[13] != ':' ||
      Text[16] != ':') {
    return std::nullopt;
  }
  unsigned Parts[6] = {};
  for (size_t I = 0; I < 6; I++) {
    const char* First = Text.data() + kFields[I].At;
    const auto [End, Error] = std::from_chars(First, First + kFields[I].Width, Parts[I]);
    // from_chars stops at the first character that is no digit, so "2x" would parse as 2;
    // comparing End with the field's end rejects it.
    if (Error != std::errc() || End != First + kFields[I].Width) {
      return std::nullopt;
    }
  }
  const auto [Year, Month, Day, Hour, Minute, Second] =
      std::tuple(Parts[0], Parts[1], Parts[2], Parts[3], Parts[4], Parts[5]);
  // The form is known to match by now, so a value out of range, such as month 13, is a failure and
  // not "none".
  if (Year < 1900 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > 31 || Hour > 23 ||
      Minute > 59 || Second > 59) {
    Fail("expected a date and time such as \"2024-03-15 10:20:30\"");
  }
  EFI_TIME Time{};
  Time.Year = static_cast<UINT16>(Year);
  Time.Month = static_cast<UINT8>(Month);
  Time.Day = static_cast<UINT8>(Day);
  Time.Hour = static_cast<UINT8>(Hour);
  Time.Minute = static_cast<UINT8>(Minute);
  Time.Second = static_cast<UINT8>(Second);
  Time.TimeZone = 0x07FF; // unspecified
  return Time;
}

std::vector<uint8_t> ScenarioNode::Hex() const {
  if (Value.is_array()) {
    std::vector<uint8_t> Bytes;
    for (size_t I = 0; I < Value.size(); ++I) {
      // Each element must hold whole bytes, since its own call rejects an odd digit count; a byte
      // cannot be split over two strings.
      std::vector<uint8_t> Line = Item(I).Hex();
      Bytes.insert(Bytes.end(), Line.begin(), Line.end());
      if (Bytes.size() > kMaxDataBytes) {
        Fail("expected at most 1 MiB of data");
      }
    }
    return Bytes;
  }
  if (!Value.is_string()) {
    Fail("expected a string of hex bytes such as \"DD 05 00 00\"");
  }
  std::vector<uint8_t> Bytes;
  // The first digit of a byte waiting for its second, or -1 between bytes.
  int High = -1;
  for (char C : Value.get<std::string>()) {
    // Spaces are skipped only between bytes: "DD 05" and "DD05" are equal, but "D D" fails.
    if (C == ' ' && High < 0) {
      continue;
    }
    int Digit = HexDigit(C);
    if (Digit < 0) {
      Fail("expected a string of hex bytes such as \"DD 05 00 00\"");
    }
    if (High < 0) {
      High = Digit;
    } else {
      Bytes.push_back(static_cast<uint8_t>(High * 16 + Digit));
      High = -1;
    }
  }
  if (High >= 0) {
    Fail("expected a string of hex bytes such as \"DD 05 00 00\" (odd number of digits)");
  }
  if (Bytes.size() > kMaxDataBytes) {
    Fail("expected at most 1 MiB of data");
  }
  return Bytes;
}

std::string ScenarioNode::Ascii(size_t MaxLength) const {
  std::string Text = String();
  for (char C : Text) {
    // Bytes above 0x7F are rejected whether char is signed (negative, below 0x20) or unsigned
    // (above 0x7E).
    if (C < 0x20 || C > 0x7E) {
      Fail("expected printable ASCII characters");
    }
  }
  if (Text.size() > MaxLength) {
    Fail("expected at most " + std::to_string(MaxLength) + " characters");
  }
  return Text;
}

std::string ScenarioNode::OptionalAscii(const char* Name) const {
  return Has(Name) ? Key(Name).Ascii() : std::string();
}

// Each char becomes one UTF-16 unit without decoding, which is right for ASCII only; check the
// text with Ascii first.
std::u16string Widen(const std::string& Text) {
  return std::u16string(Text.begin(), Text.end());
}

} // namespace dxe_tools
