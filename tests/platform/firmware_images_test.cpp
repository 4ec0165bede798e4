// Host driver images: each load is a fresh image with its own globals, attached to the machine,
// with the loaded-image protocol on its handle and its entry status recorded.
#include "tests/platform/firmware_fixture.h"

#include "common/firmware_services/protocols/loaded_image.h"

namespace emu::test {
namespace {

using ImagesTest = FirmwareTest;

const char* const kDrivers[] = {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER};

TEST_F(ImagesTest, EveryLoadStartsWithFreshGlobals) {
  for (const char* Path : kDrivers) {
    EFI_HANDLE First = nullptr;
    EFI_HANDLE Second = nullptr;
    ASSERT_EQ(Fw.LoadHostImage(Path, &First), EFI_SUCCESS) << Path;
    EFI_STATUS EntryStatus = EFI_NOT_STARTED;
    ASSERT_EQ(Fw.StartImage(First, &EntryStatus), EFI_SUCCESS);
    EXPECT_EQ(EntryStatus, EFI_SUCCESS);
    ASSERT_EQ(Fw.LoadHostImage(Path, &Second), EFI_SUCCESS);

    auto** FirstSystemTable = static_cast<EFI_SYSTEM_TABLE**>(Fw.ImageSymbol(First, "gST"));
    auto** SecondSystemTable = static_cast<EFI_SYSTEM_TABLE**>(Fw.ImageSymbol(Second, "gST"));
    ASSERT_NE(FirstSystemTable, nullptr);
    ASSERT_NE(SecondSystemTable, nullptr);
    EXPECT_NE(FirstSystemTable, SecondSystemTable);
    EXPECT_EQ(*FirstSystemTable, Fw.SystemTable());
    EXPECT_EQ(*SecondSystemTable, nullptr); // as at load, untouched by the first image
    EXPECT_EQ(*static_cast<EFI_HANDLE*>(Fw.ImageSymbol(First, "gImageHandle")), First);
  }
}

TEST_F(ImagesTest, ImageHandleCarriesLoadedImage) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Fw.LoadHostImage(DXE_BOARD_DRIVER, &Image), EFI_SUCCESS);
  void* Found = nullptr;
  ASSERT_EQ(Bs()->HandleProtocol(Image, &EFI_LOADED_IMAGE_PROTOCOL_GUID, &Found), EFI_SUCCESS);
  const auto* Loaded = static_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Found);
  EXPECT_EQ(Loaded->SystemTable, Fw.SystemTable());
  EXPECT_NE(Loaded->ImageBase, nullptr);
  ASSERT_EQ(Fw.Images().size(), 1u);
  EXPECT_EQ(Fw.Images()[0].Name, "BoardInitDxe");
  Fw.StartImage(Image);
  EXPECT_TRUE(Fw.Images()[0].Started);
  EXPECT_EQ(Fw.StartImage(Image), EFI_INVALID_PARAMETER); // an image starts once
  const auto Started = Fw.Log().Of(TraceKind::ImageStarted);
  ASSERT_EQ(Started.size(), 1u);
  EXPECT_EQ(Started[0].Origin.Image, "BoardInitDxe");
}

// A driver function the platform calls directly runs as a callback of its image, named from the
// image's symbols.
TEST_F(ImagesTest, DirectCallsAreAttributedToTheImage) {
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Fw.LoadHostImage(DXE_BOARD_DRIVER, &Image), EFI_SUCCESS);
  using StoreFunction = VOID (*)(EFI_HANDLE, EFI_SYSTEM_TABLE*);
  auto Store = reinterpret_cast<StoreFunction>(Fw.ImageSymbol(Image, "StoreServicePointers"));
  ASSERT_NE(Store, nullptr);
  ASSERT_TRUE(Fw.CallIntoImage(
      reinterpret_cast<const void*>(Store), [&] { Store(Image, Fw.SystemTable()); }, TPL_CALLBACK));
  EXPECT_EQ(*static_cast<EFI_SYSTEM_TABLE**>(Fw.ImageSymbol(Image, "gST")), Fw.SystemTable());
  EXPECT_EQ(Fw.CurrentTpl(), TPL_APPLICATION);
  const auto Runs = Fw.Log().Of(TraceKind::CallbackRun);
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Origin.Image, "BoardInitDxe");
  EXPECT_EQ(Runs[0].Origin.Callback, "BoardInitDxe:StoreServicePointers");
  EXPECT_EQ(Runs[0].Tpl, TPL_CALLBACK);
}

TEST_F(ImagesTest, BadImagesAreRefused) {
  EFI_HANDLE Image = nullptr;
  EXPECT_EQ(Fw.LoadHostImage("/nonexistent/Driver.so", &Image), EFI_NOT_FOUND);
  EXPECT_EQ(Fw.LoadHostImage("/proc/self/cmdline", &Image), EFI_LOAD_ERROR);
  EFI_HANDLE Parent = nullptr;
  ASSERT_EQ(Fw.LoadHostImage(DXE_CAPSULE_DRIVER, &Parent), EFI_SUCCESS);
  uint8_t Garbage[16] = {'M', 'Z'};
  EXPECT_EQ(Bs()->LoadImage(FALSE, Parent, nullptr, Garbage, sizeof(Garbage), &Image),
            EFI_LOAD_ERROR); // a DOS stub too short to name its PE header
  Garbage[0] = 0;
  EXPECT_EQ(Bs()->LoadImage(FALSE, Parent, nullptr, Garbage, sizeof(Garbage), &Image),
            EFI_LOAD_ERROR);
}

// The machine table given in the options reaches the image before its entry point.
TEST(ImagesMachineTest, ImageIsAttachedToTheMachine) {
  HOST_MACHINE Machine{};
  FirmwareOptions Options;
  Options.Machine = &Machine;
  Firmware Fw(Options);
  EFI_HANDLE Image = nullptr;
  ASSERT_EQ(Fw.LoadHostImage(DXE_BOARD_DRIVER, &Image), EFI_SUCCESS);
  auto** Attached = static_cast<const HOST_MACHINE**>(Fw.ImageSymbol(Image, "mMachine"));
  ASSERT_NE(Attached, nullptr);
  EXPECT_EQ(*Attached, &Machine);
}

} // namespace
} // namespace emu::test
