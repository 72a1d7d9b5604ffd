#pragma once

#include <QString>

namespace corvane::views {

// The font families the views draw with, as the font database knows them once loaded.
struct ViewFonts {
  QString interface;      // Plus Jakarta Sans
  QString icons;          // Material Icons (filled)
  QString iconsRounded;   // Material Icons Round
  QString iconsOutlined;  // Material Icons Outlined
  QString arabic;   // empty until the script faces are in, or when the build's file is missing
  QString chinese;  // the same
};

// Adds the interface typeface and the three icon variants to the application's font
// database, once per process. Needs a QGuiApplication.
const ViewFonts &registerViewFonts();

// Adds the Arabic and Chinese faces as well, once per process, and makes the typeface fall back
// to them for the scripts it lacks. The Chinese collection alone takes tens of milliseconds, so
// a start in a Latin-script language leaves them until after its first frame.
const ViewFonts &registerScriptFonts();

// Whether the texts of the language (its bare code, "ar") are set in the script faces.
bool needsScriptFonts(const QString &language);

}  // namespace corvane::views
