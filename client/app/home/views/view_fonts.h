#pragma once

#include <QString>

namespace corvane::views {

// The font families the views draw with, as the font database knows them once loaded.
struct ViewFonts {
  QString interface;      // Plus Jakarta Sans
  QString icons;          // Material Icons (filled)
  QString iconsRounded;   // Material Icons Round
  QString iconsOutlined;  // Material Icons Outlined
  QString arabic;         // empty when the build's Arabic font is missing
  QString chinese;        // empty when the build's Chinese font is missing
};

// Adds the interface typeface, the three icon variants and the Arabic and Chinese faces to
// the application's font database, once per process, and makes the typeface fall back to the
// Arabic and Chinese faces for the scripts it lacks. Needs a QGuiApplication.
const ViewFonts &registerViewFonts();

}  // namespace corvane::views
