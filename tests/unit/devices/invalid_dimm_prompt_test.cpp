// The invalid-DIMM prompt on fake consoles: its texts, the keys it acts on and ignores, and a
// system table without consoles.
#include <gtest/gtest.h>

#include "board/policies/invalid_dimm_prompt.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

// The three texts join without separators because the fake console appends each output to one
// string. The comparison therefore checks content and order, not how the output is split into
// calls.
const std::u16string kPrompt =
    u"Error...! Invalid DIMM Population."
    u"Slot 0 can't be populated when Slot 1 is not populated on the same channel"
    u"Press <Y> to Continue. <N> to Shutdown";

// A printable key has scan code 0 and a character; kArrowUp is the reverse, a scan code with
// character 0.
EFI_INPUT_KEY Char(char16_t C) {
  return {0, C};
}
const EFI_INPUT_KEY kArrowUp = {0x01, 0};
const EFI_INPUT_KEY kEnter = {0, 0x0D};

struct Board : devices::Board {
  EFI_EVENT Event = nullptr;
  Board() { BootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event); }
  // The constructor's event is the first one this board creates, so it is entry 0.
  bool Closed() const { return Events[0].Closed; }
};

TEST(InvalidDimmPopulationPrompt, KeysDecideBetweenBootAndShutdown) {
  // KeysLeft shows where reading stopped: after "y" the queued N remains, while a shutdown leaves
  // 0 because the fake reset empties the queue. Character 0x0179 has the low byte of 'y' (0x79),
  // so a comparison cut to 8 bits would wrongly accept it.
  const struct {
    const char* Name;
    std::vector<EFI_INPUT_KEY> Keys;
    int ReadFailures;
    std::vector<EFI_RESET_TYPE> Resets;
    size_t KeysLeft;
  } Cases[] = {
      {"y", {Char(u'y'), Char(u'N')}, 0, {}, 1},
      {"Y", {Char(u'Y')}, 0, {}, 0},
      {"N", {Char(u'N'), Char(u'y')}, 0, {EfiResetShutdown}, 0},
      {"n", {Char(u'n')}, 0, {EfiResetShutdown}, 0},
      {"IgnoredKeysFirst", {Char(u'x'), kEnter, kArrowUp, Char(0x0179), Char(u'y')}, 0, {}, 0},
      {"FailedReadIsNoKey", {Char(u'n'), Char(u'y')}, 1, {}, 0},
  };
  for (const auto& C : Cases) {
    Board B;
    B.WithConsoles();
    B.Keys = C.Keys;
    // The failed read drops the 'n', so the following 'y' decides and no reset may happen.
    B.ReadKeyFailures = C.ReadFailures;
    InvalidDimmPopulationPrompt(B.Event, nullptr);
    EXPECT_TRUE(B.Closed()) << C.Name;
    EXPECT_EQ(B.Console, kPrompt) << C.Name << ": the texts once, nothing more";
    EXPECT_EQ(B.Resets, C.Resets) << C.Name;
    EXPECT_EQ(B.Keys.size(), C.KeysLeft) << C.Name;
  }
}

TEST(InvalidDimmPopulationPrompt, PollsWithoutBlockingUntilAKeyComes) {
  Board B;
  B.WithConsoles();
  B.Keys = {Char(u'y')};
  InvalidDimmPopulationPrompt(B.Event, nullptr);
  // One waiting key needs exactly one poll, so this catches extra polls before or after the key.
  EXPECT_EQ(B.CheckEventCalls, 1);
}

// The event must stay open when either console is missing, because the same event has to bring the
// prompt up later. The queued 'n' would cause a shutdown if it were read too early.
TEST(InvalidDimmPopulationPrompt, WithoutBothConsolesStaysArmedAndSilent) {
  for (int Missing = 0; Missing < 2; ++Missing) {
    Board B;
    B.WithConsoles();
    if (Missing == 0) {
      B.SystemTable.ConIn = nullptr;
    } else {
      B.SystemTable.ConOut = nullptr;
    }
    B.Keys = {Char(u'n')};
    InvalidDimmPopulationPrompt(B.Event, nullptr);
    EXPECT_FALSE(B.Closed());
    EXPECT_TRUE(B.Console.empty());
    EXPECT_TRUE(B.Resets.empty());
    // Once both consoles exist, the next installation shows the prompt.
    B.WithConsoles();
    InvalidDimmPopulationPrompt(B.Event, nullptr);
    EXPECT_EQ(B.Console, kPrompt);
    EXPECT_EQ(B.Resets, std::vector<EFI_RESET_TYPE>{EfiResetShutdown});
  }
}

} // namespace
