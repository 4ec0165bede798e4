// The board part that hands the firmware the names of the driver image files a scenario embeds.
#include "platform/boot/board_part.h"
#include "platform/boot/embedded_images.h"

namespace emu::board {
namespace {

class EmbeddedImagesPart : public BoardPart {
public:
  explicit EmbeddedImagesPart(const EmbeddedImageFiles& Files) : mFiles(Files) {}
  void Attach(Firmware& Core) override {
    for (const auto& [Name, Bytes] : mFiles.Files) {
      Core.NameImage(Bytes, Name);
    }
  }

private:
  const EmbeddedImageFiles& mFiles;
};

} // namespace

std::unique_ptr<BoardPart> MakeEmbeddedImagesPart(BoardContext& Board) {
  const EmbeddedImageFiles* Files = Board.Spec.Parts.Find<EmbeddedImageFiles>();
  if (Files == nullptr || Files->Files.empty()) {
    return nullptr;
  }
  return std::make_unique<EmbeddedImagesPart>(*Files);
}

} // namespace emu::board
