#include "platform/ui/ui_types.h"

namespace brevix::ui {

Color resolve(Color color) {
  // The classic desktop scheme of the era the program comes from; the
  // picture button's transparent colour (236, 233, 216) is its button face.
  switch (color.system) {
    case SystemColor::None: return color;
    case SystemColor::ButtonFace: return rgb(236, 233, 216);
    case SystemColor::ButtonText: return rgb(0, 0, 0);
    case SystemColor::ButtonHighlight: return rgb(255, 255, 255);
    case SystemColor::ButtonShadow: return rgb(172, 168, 153);
    case SystemColor::Light3D: return rgb(241, 239, 226);
    case SystemColor::DarkShadow3D: return rgb(113, 111, 100);
    case SystemColor::Window: return rgb(255, 255, 255);
    case SystemColor::WindowText: return rgb(0, 0, 0);
    case SystemColor::GrayText: return rgb(172, 168, 153);
    case SystemColor::Highlight: return rgb(49, 106, 197);
    case SystemColor::HighlightText: return rgb(255, 255, 255);
  }
  return color;
}

}  // namespace brevix::ui
