// Which installed faces draw the window's text. Latin letters and digits
// come from a sans face that tells "l" from "1" and "O" from "0"; Chinese
// from a CJK face (the Song face the dialogs name, where installed); hex
// text from a fixed-pitch face. Qt takes each character from the first
// family of the list that has it.
#pragma once

#include <QString>
#include <QStringList>

#include <string>

namespace brevix::ui::qt {

// Sans faces, best first; Debian ships them in fonts-dejavu-core and
// fonts-noto-core.
inline constexpr const char* kLatinFaces[] = {"DejaVu Sans", "Noto Sans"};

// The families for text in `face` (a model font's face, "" for none), from
// the faces installed: the first sans face, then `face` itself when it is
// installed, else the first CJK face. Faces not installed are left out.
QStringList chooseTextFamilies(const QStringList& installed, const QString& face);

// The same from this system's font database, looked up once a face.
QStringList textFamilies(const std::string& face);

// The fixed-pitch face for hex text.
QString fixedFace();

}  // namespace brevix::ui::qt
