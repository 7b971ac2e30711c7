// The program's own pictures, painted at start: one family of rounded
// tiles with a white glyph, coloured by what the command does.
#include "app/window/app_images.h"

#include "app/window/icon_canvas.h"
#include "app/window/resource_ids.h"
#include "platform/ui/image_registry.h"

namespace brevix::app {
namespace {

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr double kUnits = 16.0;  // design grid of the tiles

constexpr Rgba kFileBlue{52, 120, 220, 255};
constexpr Rgba kEditTeal{40, 150, 160, 255};
constexpr Rgba kEditOnGreen{60, 170, 90, 255};
constexpr Rgba kExitRed{200, 70, 70, 255};
constexpr Rgba kAutoPurple{130, 90, 210, 255};
constexpr Rgba kEraseOrange{235, 130, 40, 255};
constexpr Rgba kBurnRed{215, 60, 60, 255};
constexpr Rgba kVerifyGreen{50, 160, 80, 255};
constexpr Rgba kReadTeal{30, 150, 170, 255};
constexpr Rgba kEmptySlate{100, 120, 150, 255};
constexpr Rgba kDetectIndigo{70, 90, 200, 255};
constexpr Rgba kLogAmber{190, 140, 50, 255};
constexpr Rgba kToolCyan{0, 140, 150, 255};
constexpr Rgba kInfoSlate{90, 110, 140, 255};

Rgba Shade(const Rgba& c, double towardsWhite) {
  auto channel = [&](std::uint8_t v) {
    const double target = towardsWhite >= 0 ? 255.0 : 0.0;
    const double t = towardsWhite >= 0 ? towardsWhite : -towardsWhite;
    return static_cast<std::uint8_t>(v + (target - v) * t);
  };
  return Rgba{channel(c.r), channel(c.g), channel(c.b), c.a};
}

void Tile(IconCanvas& canvas, const Rgba& base) {
  canvas.Paint(RoundRect(0.6, 0.6, 15.4, 15.4, 3.6), Shade(base, -0.35));
  canvas.PaintGradient(RoundRect(1.3, 1.3, 14.7, 14.7, 3.0), Shade(base, 0.3), base);
}

using Glyph = void (*)(IconCanvas&, const Rgba& tile);

void Folder(IconCanvas& c, const Rgba&) {
  c.Paint(RoundRect(3.5, 4.8, 8.0, 7.5, 0.8), kWhite);
  c.Paint(RoundRect(3.5, 6.3, 12.5, 12.0, 1.0), kWhite);
}

void Floppy(IconCanvas& c, const Rgba& tile, double x, double y, double size) {
  const double k = size / 8.0;
  const double r = x + size, b = y + size;
  c.Paint(Minus(RoundRect(x, y, r, b, 1.0 * k), Polygon({{r - 1.6 * k, y - 1}, {r + 1, y - 1}, {r + 1, y + 1.6 * k}})),
          kWhite);
  c.Paint(RoundRect(x + 1.8 * k, y, x + 5.6 * k, y + 2.9 * k, 0.3 * k), tile);
  c.Paint(RoundRect(x + 3.9 * k, y + 0.6 * k, x + 4.9 * k, y + 2.3 * k, 0.2 * k), kWhite);
  c.Paint(RoundRect(x + 1.3 * k, y + 4.3 * k, x + 6.7 * k, y + 6.9 * k, 0.4 * k), Shade(tile, 0.45));
}

void Save(IconCanvas& c, const Rgba& tile) { Floppy(c, tile, 4.0, 4.0, 8.0); }

void SaveAs(IconCanvas& c, const Rgba& tile) {
  Floppy(c, tile, 3.2, 3.2, 7.4);
  c.Paint(Line(8.6, 12.8, 12.8, 8.6, 2.0), Shade(tile, -0.35));
  c.Paint(Line(8.8, 12.6, 12.6, 8.8, 1.4), kWhite);
}

void Pencil(IconCanvas& c, const Rgba&) {
  c.Paint(Line(5.0, 11.0, 10.6, 5.4, 2.6), kWhite);
  c.Paint(Polygon({{3.4, 12.6}, {3.9, 10.1}, {5.9, 12.1}}), kWhite);
  c.Paint(Line(10.9, 5.1, 11.9, 4.1, 2.6), Rgba{255, 214, 214, 255});
}

void Power(IconCanvas& c, const Rgba&) {
  c.Paint(Minus(Ring(8.0, 8.8, 4.0, 1.7), Polygon({{8.0, 8.8}, {5.2, 2.0}, {10.8, 2.0}})), kWhite);
  c.Paint(Line(8.0, 3.4, 8.0, 8.0, 1.7), kWhite);
}

void Lightning(IconCanvas& c, const Rgba&) {
  c.Paint(Polygon({{9.4, 2.6}, {4.6, 9.0}, {7.6, 9.0}, {6.6, 13.4}, {11.4, 6.8}, {8.4, 6.8}, {9.8, 2.6}}), kWhite);
}

void Eraser(IconCanvas& c, const Rgba&) {
  c.Paint(Polygon({{3.8, 10.0}, {9.0, 4.8}, {12.4, 8.2}, {7.2, 13.4}}), kWhite);
  c.Paint(Polygon({{3.8, 10.0}, {6.1, 7.7}, {9.5, 11.1}, {7.2, 13.4}}), Rgba{255, 205, 205, 255});
}

void ArrowDownIntoBar(IconCanvas& c, const Rgba&) {
  c.Paint(Line(8.0, 3.0, 8.0, 8.4, 2.2), kWhite);
  c.Paint(Polygon({{4.6, 7.4}, {11.4, 7.4}, {8.0, 10.8}}), kWhite);
  c.Paint(RoundRect(3.8, 11.8, 12.2, 13.3, 0.6), kWhite);
}

void ArrowUpFromBar(IconCanvas& c, const Rgba&) {
  c.Paint(Polygon({{4.6, 6.4}, {11.4, 6.4}, {8.0, 3.0}}), kWhite);
  c.Paint(Line(8.0, 6.0, 8.0, 10.4, 2.2), kWhite);
  c.Paint(RoundRect(3.8, 11.8, 12.2, 13.3, 0.6), kWhite);
}

void Check(IconCanvas& c, const Rgba&) {
  c.Paint(Union({Line(4.2, 8.4, 7.0, 11.2, 2.3), Line(7.0, 11.2, 12.0, 5.0, 2.3)}), kWhite);
}

void EmptySet(IconCanvas& c, const Rgba&) {
  c.Paint(Union({Ring(8.0, 8.0, 4.0, 1.6), Line(4.6, 11.4, 11.4, 4.6, 1.6)}), kWhite);
}

void Chip(IconCanvas& c, const Rgba& tile) {
  c.Paint(RoundRect(5.0, 4.4, 11.0, 11.6, 0.8), kWhite);
  for (double y : {5.3, 7.5, 9.7}) {
    c.Paint(RoundRect(3.2, y, 4.6, y + 1.0, 0.2), kWhite);
    c.Paint(RoundRect(11.4, y, 12.8, y + 1.0, 0.2), kWhite);
  }
  c.Paint(Circle(6.5, 5.9, 0.65), tile);
}

void Document(IconCanvas& c, const Rgba& tile) {
  c.Paint(RoundRect(4.5, 3.0, 11.5, 13.0, 1.0), kWhite);
  c.Paint(RoundRect(6.0, 5.4, 10.0, 6.3, 0.4), tile);
  c.Paint(RoundRect(6.0, 7.6, 10.0, 8.5, 0.4), tile);
  c.Paint(RoundRect(6.0, 9.8, 8.8, 10.7, 0.4), tile);
}

void Target(IconCanvas& c, const Rgba&) {
  c.Paint(Union({Ring(8.0, 8.0, 3.7, 1.3), Circle(8.0, 8.0, 1.1), Line(8.0, 2.4, 8.0, 5.0, 1.3),
                 Line(8.0, 11.0, 8.0, 13.6, 1.3), Line(2.4, 8.0, 5.0, 8.0, 1.3), Line(11.0, 8.0, 13.6, 8.0, 1.3)}),
          kWhite);
}

void Eye(IconCanvas& c, const Rgba& tile) {
  c.Paint(Intersect(Circle(8.0, 11.8, 6.2), Circle(8.0, 4.2, 6.2)), kWhite);
  c.Paint(Circle(8.0, 8.0, 2.0), tile);
  c.Paint(Circle(8.0, 8.0, 0.8), kWhite);
}

void Magnifier(IconCanvas& c, const Rgba&) {
  c.Paint(Union({Ring(7.0, 7.0, 3.3, 1.6), Line(9.5, 9.5, 12.6, 12.6, 2.2)}), kWhite);
}

void Droplet(IconCanvas& c, const Rgba& tile) {
  c.Paint(Union({Circle(8.0, 9.6, 3.3), Polygon({{8.0, 2.6}, {5.0, 8.4}, {11.0, 8.4}})}), kWhite);
  c.Paint(Circle(6.8, 10.2, 0.9), Shade(tile, 0.55));
}

void Hash(IconCanvas& c, const Rgba&) {
  c.Paint(Union({Line(6.6, 3.8, 5.6, 12.2, 1.4), Line(10.4, 3.8, 9.4, 12.2, 1.4), Line(3.8, 6.4, 12.4, 6.4, 1.4),
                 Line(3.6, 9.6, 12.2, 9.6, 1.4)}),
          kWhite);
}

void Book(IconCanvas& c, const Rgba&) {
  c.Paint(Polygon({{2.8, 4.4}, {7.5, 5.2}, {7.5, 12.6}, {2.8, 11.8}}), kWhite);
  c.Paint(Polygon({{8.5, 5.2}, {13.2, 4.4}, {13.2, 11.8}, {8.5, 12.6}}), kWhite);
}

void Info(IconCanvas& c, const Rgba&) {
  c.Paint(Circle(8.0, 4.6, 1.35), kWhite);
  c.Paint(RoundRect(6.9, 7.0, 9.1, 12.6, 0.6), kWhite);
}

struct TileDesign {
  int id;
  int pixels;
  Rgba colour;
  Glyph glyph;
};

constexpr int kButtonIcon = 20;
constexpr int kMenuBitmap = 16;
constexpr int kAppIcon = 64;

const TileDesign kTiles[] = {
    {IDR_MAINFRAME, kAppIcon, kDetectIndigo, Chip},
    {IDI_AUTO, kButtonIcon, kAutoPurple, Lightning},
    {IDI_ERASE, kButtonIcon, kEraseOrange, Eraser},
    {IDI_BURN, kButtonIcon, kBurnRed, ArrowDownIntoBar},
    {IDI_READ, kButtonIcon, kReadTeal, ArrowUpFromBar},
    {IDI_VERIFY, kButtonIcon, kVerifyGreen, Check},
    {IDI_DETECT, kButtonIcon, kDetectIndigo, Chip},
    {IDI_EMPTY_CHECK, kButtonIcon, kEmptySlate, EmptySet},
    {IDI_OPEN, kButtonIcon, kFileBlue, Folder},
    {IDI_SAVE, kButtonIcon, kFileBlue, Save},
    {IDI_MODLOG, kButtonIcon, kLogAmber, Document},
    {IDI_EDIT_MODE, kButtonIcon, kEditTeal, Pencil},
    {IDI_EDIT_MODE_ON, kButtonIcon, kEditOnGreen, Pencil},
    {IDB_MENU_OPEN, kMenuBitmap, kFileBlue, Folder},
    {IDB_MENU_SAVE, kMenuBitmap, kFileBlue, Save},
    {IDB_MENU_SAVE_AS, kMenuBitmap, kFileBlue, SaveAs},
    {IDB_MENU_EDIT_OFF, kMenuBitmap, kEditTeal, Pencil},
    {IDB_MENU_EDIT_ON, kMenuBitmap, kEditOnGreen, Pencil},
    {IDB_MENU_EXIT, kMenuBitmap, kExitRed, Power},
    {IDB_MENU_AUTO, kMenuBitmap, kAutoPurple, Lightning},
    {IDB_MENU_ERASE, kMenuBitmap, kEraseOrange, Eraser},
    {IDB_MENU_BURN, kMenuBitmap, kBurnRed, ArrowDownIntoBar},
    {IDB_MENU_VERIFY, kMenuBitmap, kVerifyGreen, Check},
    {IDB_MENU_EMPTY_CHECK, kMenuBitmap, kEmptySlate, EmptySet},
    {IDB_MENU_READ, kMenuBitmap, kReadTeal, ArrowUpFromBar},
    {IDB_MENU_ADDRESS, kMenuBitmap, kToolCyan, Target},
    {IDB_MENU_LOOK_DATA, kMenuBitmap, kToolCyan, Eye},
    {IDB_MENU_FIND, kMenuBitmap, kToolCyan, Magnifier},
    {IDB_MENU_FILL_FILE, kMenuBitmap, kToolCyan, Droplet},
    {IDB_MENU_DETECT, kMenuBitmap, kDetectIndigo, Chip},
    {IDB_MENU_SERIAL, kMenuBitmap, kInfoSlate, Hash},
    {IDB_MENU_NOTEBOOK, kMenuBitmap, kInfoSlate, Book},
    {IDB_MENU_ABOUT, kMenuBitmap, kInfoSlate, Info},
};

std::vector<std::uint8_t> PaintTile(const TileDesign& design) {
  IconCanvas canvas(design.pixels, design.pixels, kUnits);
  Tile(canvas, design.colour);
  design.glyph(canvas, design.colour);
  return canvas.EncodePng();
}

// The programmer board: a USB plug, the chip in its socket, two LEDs.
std::vector<std::uint8_t> PaintBoard(int width, int height, const Rgba& key) {
  IconCanvas canvas(width, height, 33.5);
  canvas.Fill(key);
  const Rgba silver{200, 200, 206, 255};
  canvas.Paint(RoundRect(0.4, 7.0, 3.4, 11.0, 0.4), silver);
  canvas.Paint(RoundRect(1.9, 2.4, 31.6, 15.6, 1.4), Rgba{24, 86, 56, 255});
  canvas.PaintGradient(RoundRect(2.4, 2.9, 31.1, 15.1, 1.1), Rgba{58, 150, 96, 255}, Rgba{36, 112, 72, 255});
  canvas.Paint(RoundRect(10.0, 4.2, 24.0, 13.8, 0.8), Rgba{230, 226, 214, 255});
  for (int i = 0; i < 4; ++i) {
    const double x = 12.2 + i * 2.6;
    canvas.Paint(RoundRect(x, 4.9, x + 1.3, 6.4, 0.2), silver);
    canvas.Paint(RoundRect(x, 11.6, x + 1.3, 13.1, 0.2), silver);
  }
  canvas.PaintGradient(RoundRect(11.6, 6.0, 21.8, 12.0, 0.6), Rgba{70, 70, 78, 255}, Rgba{34, 34, 40, 255});
  canvas.Paint(Circle(12.9, 10.8, 0.5), Rgba{120, 120, 128, 255});
  canvas.Paint(Circle(27.4, 6.4, 1.1), Rgba{90, 255, 130, 255});
  canvas.Paint(Circle(27.4, 11.6, 1.1), Rgba{255, 110, 80, 255});
  for (double y : {5.0, 8.0, 11.0}) canvas.Paint(Line(4.6, y + 1.0, 8.8, y + 1.0, 0.5), Rgba{150, 200, 160, 255});
  return canvas.EncodePng();
}

}  // namespace

void RegisterAppImages() {
  if (ui::imageSource(IDB_LOGO)) return;  // painted already
  for (const TileDesign& design : kTiles) ui::registerImageData(design.id, PaintTile(design));
  const Rgba key{236, 233, 216, 255};  // drawn transparent by the picture button
  ui::registerImageData(IDB_PICTURE, PaintBoard(134, 72, key));
  ui::registerImageData(IDB_LOGO, PaintBoard(201, 108, Rgba{0, 0, 0, 0}));
}

}  // namespace brevix::app
