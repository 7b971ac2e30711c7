// The window's owner-drawn buttons, as the program sets them up: icons,
// placement, frame, tooltip and sounds of one control of a window model.
// The view draws them from the model (hover, pressed and checked looks);
// CShadedButton adds the noise-textured faces.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/buttons/shade.h"
#include "platform/ui/window_model.h"

namespace brevix::app {

// Which of the two sound entries a call means.
enum : int { BTNST_SOUND_HOVER = 0, BTNST_SOUND_CLICK = 1 };

// How a sound entry is played.
enum : unsigned {
  kPlayAsync = 0x1,
  kPlayNoDefault = 0x2,
  kPlayNoWait = 0x4,
  kPlayFromFile = 0x8,
  kPlayFromModule = 0x10,  // the name is a sound resource of `module`
};

inline constexpr std::size_t kMaxSoundNameLength = 260;

struct ButtonSound {
  std::string file;    // "" = none
  std::string module;  // "" = a file on disk
  unsigned flags = 0;
  bool empty() const { return file.empty(); }
};

class CIconButton {
 public:
  CIconButton() = default;
  virtual ~CIconButton() = default;
  CIconButton(const CIconButton&) = delete;
  CIconButton& operator=(const CIconButton&) = delete;
  CIconButton(CIconButton&&) = default;
  CIconButton& operator=(CIconButton&&) = default;

  // Takes over control `id` of `model`: remembers whether it was a check box
  // or the default button and makes it owner-drawn. False when there is no
  // such control.
  bool Attach(ui::WindowModel& model, int id);
  bool Attached() const { return m_model != nullptr; }
  int Id() const { return m_id; }

  // `icon` alone is shown always; with `second`, `icon` is the hovered and
  // pressed one and `second` the one at rest.
  bool AssignIcons(int icon, int second = 0);
  // 0 icon left of the caption, 1 right, 2 above, 3 below; 4 or more is refused.
  bool SetIconPlacement(int placement, bool repaint = true);
  bool EnableFrame(bool on, bool repaint = true);
  bool SetButtonTip(const std::string& text, bool activate = true);
  // Stores (or with no file clears) the hover or click sound. A name longer
  // than kMaxSoundNameLength is refused and the entry left as it was.
  bool SetButtonSound(std::optional<std::string> file, std::optional<std::string> module, int which,
                      bool async = true);
  // A picture instead of an icon; its `transparent` colour is not drawn.
  bool AssignPicture(int bitmap, ui::Color transparent, int secondBitmap = 0,
                     ui::Color secondTransparent = ui::rgb(0, 0, 0));

  const ButtonSound& Sound(int which) const;
  const std::string& Tooltip() const { return m_tooltip; }
  bool IsCheckBox() const { return m_checkBox; }
  bool IsDefaultButton() const { return m_defaultButton; }

 protected:
  bool Edit(const std::function<void(ui::Control&)>& edit);
  ui::WindowModel* Model() const { return m_model; }

 private:
  ui::WindowModel* m_model = nullptr;
  int m_id = 0;
  bool m_checkBox = false;
  bool m_defaultButton = false;
  std::string m_tooltip;
  std::array<ButtonSound, 2> m_sounds;
};

// Image ids of a shaded button's two faces in the image registry.
inline constexpr int kShadeFaceImageBase = 0x10000000;
int ShadeFaceImageId(int controlId);
int ShadeHoverImageId(int controlId);

class CShadedButton : public CIconButton {
 public:
  // Builds the normal and the hover face at the control's size and shows
  // them. Only the noise pattern (0) exists: other patterns are refused.
  bool BuildShade(int pattern, int granularity, int highlight, int coloring, ui::Color coloringColor,
                  bool customColors = false, ui::Color highlightColor = ui::rgb(255, 255, 255),
                  ui::Color faceColor = ui::rgb(192, 192, 192), ui::Color shadowColor = ui::rgb(128, 128, 128));
  const std::optional<ShadeFaces>& Faces() const { return m_faces; }

 private:
  std::optional<ShadeFaces> m_faces;
};

}  // namespace brevix::app
