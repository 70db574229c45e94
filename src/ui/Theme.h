#pragma once
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPalette>

#include "core/AppStore.h"

class QApplication;
class QWidget;

namespace lark::ui {

// The look of every window: the Fusion style with our own opaque light and dark palettes and
// pixel-sized fonts, so a screen looks the same on every desktop and in every screenshot.
enum class Scheme { light, dark };

constexpr int kBodyPx = 13;
constexpr int kSecondaryPx = 11;

// The colours of a look. Each is chosen to stand out from what it is painted on.
struct Colours {
    QColor window, base, alternateBase, button; // backgrounds: windows, sections, rows, buttons
    QColor text, secondary;
    QColor tint;          // fills: chosen rows, switches that are on, the leading button
    QColor onTint;        // words on the tint
    QColor link;          // the tint as text, and tinted capsules
    QColor destructive;   // the text of an action that removes or stops something
    QColor warning;       // orange text: something the user should look at
    QColor aiText;        // purple text: the AI holds the pointer
    QColor success;       // a green mark: granted, done
    QColor switchOff;     // the track of a switch that is off
    QColor controlBorder; // the edge of a check box
    QColor rankLead, rankAssist, rankWatch; // the capsules of an AI cursor's rank, white text
};
const Colours& colours(Scheme scheme);
// The look now shown.
const Colours& colours();
// The lightest a button's face is painted (the style lightens the palette's colour).
QColor buttonFace(Scheme scheme);

// How much of its text's colour a capsule paints behind the text.
constexpr double kCapsuleOpacity = 0.18;

// A foreground and what the look paints it on, with the least contrast ratio it must reach:
// 4.5:1 for text, 3:1 for the parts of a control.
struct ColourPair {
    const char* what;
    QColor foreground, background;
    double least;
};
std::vector<ColourPair> colourPairs(Scheme scheme);

// The store's choice, or for "시스템" the lightness of the platform's own palette.
Scheme resolveScheme(std::optional<AppStore::ColorScheme> chosen);
QPalette palette(Scheme scheme);
// Installs the style, the palette of `chosen` and the body font on the application.
void applyLook(std::optional<AppStore::ColorScheme> chosen);
Scheme currentScheme();

// Noto Sans CJK KR at `px` pixels (Korean reads as boxes in most other fonts).
QFont uiFont(int px, QFont::Weight weight = QFont::Normal);
// DejaVu Sans Mono, for key caps.
QFont monoFont(int px);
// The colour of secondary lines in the current palette.
QColor secondaryColor();
// The accent of buttons and checked controls.
QColor tintColor();
// Gives `w` the secondary look: `px` pixels in the secondary colour.
void makeSecondary(QWidget* w, int px = kSecondaryPx);
// Colours `role` of `w` while it can be used; disabled, it keeps the colour every disabled
// control has, so a control that cannot be pressed never looks as if it could.
void setEnabledColor(QWidget* w, QPalette::ColorRole role, const QColor& color);
// The filled look of the action a screen leans to: the tint with white text while enabled,
// the plain disabled look otherwise; follows the theme.
void makeProminent(QWidget* button);
// The text of a button whose action removes or stops something: in the look's red while
// enabled, following a change of look; `false` takes the red away.
void makeDestructiveText(QWidget* button, bool destructive = true);
// The track of a switch that is off: at least 3:1 against the window behind it and under its
// white knob, in both themes.
QColor switchOffColor();

} // namespace lark::ui
