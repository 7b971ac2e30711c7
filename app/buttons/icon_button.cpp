/*
 * Sets up owner-drawn buttons by editing a control's record in the window model; nothing is drawn
 * here. Attach binds an object to one control and makes it an icon button, and the setters then go
 * through Edit, which fails while no model is attached. A module's sound or a tooltip that is not
 * activated is kept in the object only, while the model gets an empty string. BuildShade computes
 * two textured faces, registers them as images and points the control's look at them.
 */
#include "app/buttons/icon_button.h"

#include <mutex>

#include "platform/ui/image_registry.h"

namespace brevix::app {
namespace {

constexpr int kPlacementCount = 4;

// One generator for every face, as the C library has one: the buttons of a
// window each get their own stretch of the sequence.
struct NoiseSource {
  // BuildShade holds this for the whole computation of its faces, because every number drawn
  // changes the generator's state.
  std::mutex mutex;
  CRandom15 random;
};

NoiseSource& Noise() {
  static NoiseSource source;
  return source;
}

}  // namespace

bool CIconButton::Attach(ui::WindowModel& model, int id) {
  std::optional<ui::Control> control = model.control(id);
  if (!control) return false;
  m_model = &model;
  m_id = id;
  m_checkBox = control->kind == ui::ControlKind::CheckBox ||
               (control->kind == ui::ControlKind::IconButton && control->look.checkStyle);
  m_defaultButton = control->defaultButton;
  m_tooltip = control->tooltip;
  m_sounds = {};
  control->look.checkStyle = m_checkBox;
  control->hoverSound.clear();
  control->clickSound.clear();
  if (control->kind == ui::ControlKind::IconButton) {
    // The kind is already right, so the changed copy is written back in place and nothing has to
    // be removed.
    const ui::Control attached = *control;
    return Edit([&attached](ui::Control& c) { c = attached; });
  }
  // A control keeps its kind for life: an ordinary button is made anew as
  // an owner-drawn one, which puts it last in the drawing and tab order.
  control->kind = ui::ControlKind::IconButton;
  // The control is added back from the changed copy taken at the top, so its other settings
  // survive the removal.
  ui::BatchUpdate batch(model);
  return model.removeControl(id) && model.addControl(*control);
}

bool CIconButton::Edit(const std::function<void(ui::Control&)>& edit) {
  return m_model != nullptr && m_model->updateControl(m_id, edit);
}

bool CIconButton::AssignIcons(int icon, int second) {
  // AssignIcons(7, 9) gives iconOut 9 and iconIn 7; AssignIcons(7) gives iconOut 7 and iconIn 0.
  const int out = second != 0 ? second : icon;
  const int in = second != 0 ? icon : 0;
  return Edit([out, in](ui::Control& c) {
    c.look.iconOut = out;
    c.look.iconIn = in;
    c.look.picture = 0;
  });
}

bool CIconButton::SetIconPlacement(int placement, bool) {
  if (placement < 0 || placement >= kPlacementCount) return false;
  return Edit([placement](ui::Control& c) { c.look.iconPlacement = placement; });
}

bool CIconButton::EnableFrame(bool on, bool) {
  return Edit([on](ui::Control& c) { c.look.drawBorder = on; });
}

bool CIconButton::SetButtonTip(const std::string& text, bool activate) {
  // Kept even when the tip is not activated: Tooltip() then returns the text although the
  // control's own tooltip is empty.
  m_tooltip = text;
  const std::string shown = activate ? text : std::string();
  return Edit([&shown](ui::Control& c) { c.tooltip = shown; });
}

bool CIconButton::SetButtonSound(std::optional<std::string> file, std::optional<std::string> module, int which,
                                 bool async) {
  if (which != BTNST_SOUND_HOVER && which != BTNST_SOUND_CLICK) return false;
  // Checked before the entry is touched; a name of exactly 260 characters still passes.
  if (file && file->size() > kMaxSoundNameLength) return false;
  ButtonSound& entry = m_sounds[static_cast<std::size_t>(which)];
  // Resetting first is what makes a missing or empty file name clear the entry, module and flags
  // included.
  entry = ButtonSound{};
  if (file && !file->empty()) {
    entry.file = *file;
    entry.module = module.value_or("");
    // An asynchronous file on disk gets 0x2 | 0x4 | 0x1 | 0x8 = 0xF, a synchronous module sound
    // 0x2 | 0x4 | 0x10 = 0x16.
    entry.flags = kPlayNoDefault | kPlayNoWait | (async ? kPlayAsync : 0u) |
                  (entry.module.empty() ? kPlayFromFile : kPlayFromModule);
  }
  // The view plays files from disk only; a module's sound resource stays silent.
  const std::string played = entry.module.empty() ? entry.file : std::string();
  return Edit([which, &played](ui::Control& c) {
    (which == BTNST_SOUND_CLICK ? c.clickSound : c.hoverSound) = played;
  });
}

bool CIconButton::AssignPicture(int bitmap, ui::Color transparent, int, ui::Color) {
  return Edit([bitmap, transparent](ui::Control& c) {
    c.look.picture = bitmap;
    c.look.pictureTransparent = transparent;
  });
}

const ButtonSound& CIconButton::Sound(int which) const {
  // Every value other than the click constant yields the hover entry, so the index stays inside
  // the array.
  return m_sounds[which == BTNST_SOUND_CLICK ? BTNST_SOUND_CLICK : BTNST_SOUND_HOVER];
}

// Each control owns two neighbouring ids, so faces of different controls do not collide: control 5
// gets 0x1000000A here and 0x1000000B for hover.
int ShadeFaceImageId(int controlId) { return kShadeFaceImageBase + 2 * controlId; }
int ShadeHoverImageId(int controlId) { return kShadeFaceImageBase + 2 * controlId + 1; }

bool CShadedButton::BuildShade(int pattern, int granularity, int highlight, int coloring, ui::Color coloringColor,
                               bool customColors, ui::Color highlightColor, ui::Color faceColor,
                               ui::Color shadowColor) {
  if (!Attached()) return false;
  // The faces are made for the size the control has now; after a resize they match again only when
  // BuildShade is called once more.
  const std::optional<ui::Rect> rect = Model()->rect(Id());
  if (!rect) return false;
  ShadeParams params;
  params.pattern = pattern;
  params.granularity = granularity;
  params.highlightPercent = highlight;
  params.coloringPercent = coloring;
  params.coloringColor = coloringColor;
  params.customColors = customColors;
  params.highlight = highlightColor;
  params.face = faceColor;
  params.shadow = shadowColor;
  {
    NoiseSource& noise = Noise();
    std::lock_guard lock(noise.mutex);
    // This replaces the old faces even when the request is refused: Faces() is then empty, while
    // the control's look stays as it was.
    m_faces = ComputeShadeFaces(rect->w, rect->h, params, noise.random);
  }
  if (!m_faces) return false;
  const int face = ShadeFaceImageId(Id());
  const int hover = ShadeHoverImageId(Id());
  // Both images are registered before the look names their ids, so the model does not refer to an
  // image that is still to come.
  ui::registerImagePixels(face, m_faces->normal.width, m_faces->normal.height, m_faces->normal.ToArgb());
  ui::registerImagePixels(hover, m_faces->hover.width, m_faces->hover.height, m_faces->hover.ToArgb());
  return Edit([face, hover](ui::Control& c) {
    c.look.shaded = true;
    c.look.faceImage = face;
    c.look.hoverFaceImage = hover;
  });
}

}  // namespace brevix::app
