#include "ui/Theme.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QStyleFactory>
#include <QVariantMap>
#include <QWidget>

#include "ui/PaddedStyle.h"

namespace lark::ui {
namespace {

Scheme g_scheme = Scheme::light;

// The platform's palette as it was before we replaced it: what "시스템" follows.
const QPalette& platformPalette() {
    static const QPalette p = QApplication::palette();
    return p;
}

void set(QPalette& p, QPalette::ColorRole role, const QColor& c, const QColor& disabled) {
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
    p.setColor(QPalette::Disabled, role, disabled);
}

} // namespace

Scheme resolveScheme(std::optional<AppStore::ColorScheme> chosen) {
    if (chosen) return *chosen == AppStore::ColorScheme::dark ? Scheme::dark : Scheme::light;
    return platformPalette().color(QPalette::Window).lightness() < 128 ? Scheme::dark
                                                                       : Scheme::light;
}

const Colours& colours(Scheme scheme) {
    // Each colour is chosen against what it is painted on; colourPairs() lists those pairs.
    static const Colours light{
        .window = QColor(0xf2, 0xf2, 0xf5),
        .base = QColor(0xff, 0xff, 0xff),
        .alternateBase = QColor(0xf7, 0xf7, 0xf9),
        .button = QColor(0xfb, 0xfb, 0xfd),
        .text = QColor(0x1d, 0x1d, 0x1f),
        .secondary = QColor(0x6c, 0x6c, 0x70),
        .tint = QColor(0x0a, 0x6c, 0xf0),
        .onTint = QColor(Qt::white),
        .link = QColor(0x09, 0x50, 0xb5),
        .destructive = QColor(0xc9, 0x20, 0x2a),
        .warning = QColor(0x8f, 0x3f, 0x00),
        .aiText = QColor(0x8e, 0x3f, 0xc0),
        .success = QColor(0x24, 0x8a, 0x3d),
        .switchOff = QColor(0x86, 0x86, 0x8b),
        .controlBorder = QColor(0x8a, 0x8a, 0x8e),
        .rankLead = QColor(0x8e, 0x3f, 0xc0),
        .rankAssist = QColor(0x0a, 0x6c, 0xf0),
        .rankWatch = QColor(0x6c, 0x6c, 0x70),
    };
    static const Colours dark{
        .window = QColor(0x1e, 0x1e, 0x20),
        .base = QColor(0x2a, 0x2a, 0x2d),
        .alternateBase = QColor(0x32, 0x32, 0x35),
        .button = QColor(0x2c, 0x2c, 0x2e),
        .text = QColor(0xf0, 0xf0, 0xf2),
        .secondary = QColor(0xb0, 0xb0, 0xb5),
        .tint = QColor(0x3d, 0x8b, 0xff),
        .onTint = QColor(0x10, 0x10, 0x12),
        .link = QColor(0x7a, 0xb3, 0xff),
        .destructive = QColor(0xff, 0x9a, 0x91),
        .warning = QColor(0xff, 0xb3, 0x40),
        .aiText = QColor(0xc5, 0x8a, 0xf9),
        .success = QColor(0x30, 0xd1, 0x58),
        .switchOff = QColor(0x76, 0x76, 0x7c),
        .controlBorder = QColor(0x8e, 0x8e, 0x93),
        .rankLead = QColor(0x8e, 0x3f, 0xc0),
        .rankAssist = QColor(0x2b, 0x72, 0xdc),
        .rankWatch = QColor(0x63, 0x63, 0x66),
    };
    return scheme == Scheme::dark ? dark : light;
}

const Colours& colours() {
    return colours(g_scheme);
}

QColor buttonFace(Scheme scheme) {
    // Fusion paints a button lighter than the palette's colour (the more so the darker it is),
    // in a gradient up to a quarter lighter again: words on a button stand on this.
    const QColor button = colours(scheme).button;
    const int lift = 100 + std::max(1, (180 - qGray(button.rgb())) / 6);
    return button.lighter(lift).lighter(124);
}

namespace {

// What a capsule paints behind its text: the text's own colour, faint, over `under`.
QColor capsuleBehind(const QColor& text, const QColor& under) {
    const double a = kCapsuleOpacity;
    return QColor::fromRgbF(text.redF() * a + under.redF() * (1 - a),
                            text.greenF() * a + under.greenF() * (1 - a),
                            text.blueF() * a + under.blueF() * (1 - a));
}

} // namespace

std::vector<ColourPair> colourPairs(Scheme scheme) {
    const Colours& c = colours(scheme);
    const QColor white(Qt::white);
    constexpr double text = 4.5, part = 3.0;
    std::vector<ColourPair> pairs = {
        {"text on the window", c.text, c.window, text},
        {"text on a section", c.text, c.base, text},
        {"text on an alternate row", c.text, c.alternateBase, text},
        {"text on a button", c.text, buttonFace(scheme), text},
        {"secondary text on the window", c.secondary, c.window, text},
        {"secondary text on a section", c.secondary, c.base, text},
        {"secondary text on an alternate row", c.secondary, c.alternateBase, text},
        {"secondary text on a button", c.secondary, buttonFace(scheme), text},
        {"a link on the window", c.link, c.window, text},
        {"a link on a section", c.link, c.base, text},
        {"red text on a button", c.destructive, buttonFace(scheme), text},
        {"red text on a button's darkest", c.destructive, c.button, text},
        {"red text on the window", c.destructive, c.window, text},
        {"red text on a section", c.destructive, c.base, text},
        {"warning text on the window", c.warning, c.window, text},
        {"warning text on a section", c.warning, c.base, text},
        {"purple text on the window", c.aiText, c.window, text},
        {"purple text on a section", c.aiText, c.base, text},
        {"a green mark on the window", c.success, c.window, part},
        {"a green mark on a section", c.success, c.base, part},
        {"words on the tint (chosen rows and segments, the leading button)", c.onTint, c.tint,
         text},
        {"a chosen segment beside the others", c.tint, c.button, part},
        {"white text on a leading rank", white, c.rankLead, text},
        {"white text on an assisting rank", white, c.rankAssist, text},
        {"white text on a watching rank", white, c.rankWatch, text},
        {"a tinted capsule on the window", c.link, capsuleBehind(c.link, c.window), text},
        {"a tinted capsule on a section", c.link, capsuleBehind(c.link, c.base), text},
        {"a warning capsule on the window", c.warning, capsuleBehind(c.warning, c.window), text},
        {"a warning capsule on a section", c.warning, capsuleBehind(c.warning, c.base), text},
        {"a switch that is on, on a section", c.tint, c.base, part},
        {"a switch that is off, on a section", c.switchOff, c.base, part},
        {"a switch that is off, on the window", c.switchOff, c.window, part},
        {"the white knob on a switch that is off", white, c.switchOff, part},
        {"a check box's edge on a section", c.controlBorder, c.base, part},
        {"a check box's edge on the window", c.controlBorder, c.window, part},
    };
    return pairs;
}

QPalette palette(Scheme scheme) {
    QPalette p;
    const bool dark = scheme == Scheme::dark;
    const Colours& c = colours(scheme);
    const QColor& window = c.window;
    const QColor& base = c.base;
    const QColor& text = c.text;
    const QColor& muted = c.secondary;
    const QColor& tint = c.tint;
    set(p, QPalette::Window, window, window);
    set(p, QPalette::WindowText, text, muted);
    set(p, QPalette::Base, base, window);
    set(p, QPalette::AlternateBase, c.alternateBase, window);
    set(p, QPalette::Text, text, muted);
    set(p, QPalette::Button, c.button, window);
    set(p, QPalette::ButtonText, text, muted);
    set(p, QPalette::BrightText, Qt::white, Qt::white);
    set(p, QPalette::Highlight, tint, muted);
    set(p, QPalette::HighlightedText, c.onTint, c.onTint);
    set(p, QPalette::Link, c.link, muted);
    set(p, QPalette::PlaceholderText, muted, muted);
    set(p, QPalette::ToolTipBase, base, base);
    set(p, QPalette::ToolTipText, text, text);
    set(p, QPalette::Light, dark ? QColor(0x4a, 0x4a, 0x4e) : QColor(0xff, 0xff, 0xff), window);
    set(p, QPalette::Midlight, dark ? QColor(0x3a, 0x3a, 0x3d) : QColor(0xe4, 0xe4, 0xe8), window);
    set(p, QPalette::Mid, dark ? QColor(0x48, 0x48, 0x4c) : QColor(0xc8, 0xc8, 0xcc), window);
    set(p, QPalette::Dark, dark ? QColor(0x14, 0x14, 0x16) : QColor(0xa0, 0xa0, 0xa4), window);
    set(p, QPalette::Shadow, dark ? QColor(0, 0, 0) : QColor(0x70, 0x70, 0x74), window);
    return p;
}

void applyLook(std::optional<AppStore::ColorScheme> chosen) {
    platformPalette(); // remember the platform's before the first replacement
    // Once: replacing the style repolishes every widget, a palette change does not need it.
    if (!qobject_cast<PaddedStyle*>(QApplication::style()))
        if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(new PaddedStyle(fusion, [] { return colours().controlBorder; }));
    g_scheme = resolveScheme(chosen);
    QApplication::setPalette(palette(g_scheme));
    QApplication::setFont(uiFont(kBodyPx));
}

Scheme currentScheme() {
    return g_scheme;
}

QFont uiFont(int px, QFont::Weight weight) {
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

QFont monoFont(int px) {
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(px);
    return f;
}

QColor secondaryColor() {
    return QApplication::palette().color(QPalette::PlaceholderText);
}

QColor tintColor() {
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

namespace {

void recolor(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, secondaryColor());
    p.setColor(QPalette::Text, secondaryColor());
    p.setColor(QPalette::ButtonText, secondaryColor());
    w->setPalette(p);
}

// A widget's own palette does not follow the application's: recolour secondary lines when
// the theme changes under them.
class SecondaryFollower : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched->isWidgetType())
            recolor(static_cast<QWidget*>(watched));
        return false;
    }
};

} // namespace

namespace {

const char* const kEnabledColors = "lark.enabledColors"; // role -> colour, as a QVariantMap
const char* const kProminent = "lark.prominent";
const char* const kDestructiveText = "lark.destructiveText";

// Gives each recorded role its colour while enabled. The palette starts empty, so the
// disabled group of those roles (and every other role) is left to the application's palette
// and follows a theme change; the tint is given again at each change.
void recolorEnabled(QWidget* w) {
    QVariantMap colors = w->property(kEnabledColors).toMap();
    if (w->property(kDestructiveText).toBool())
        colors[QString::number(QPalette::ButtonText)] = colours().destructive;
    if (w->property(kProminent).toBool()) {
        colors[QString::number(QPalette::Button)] = tintColor();
        colors[QString::number(QPalette::ButtonText)] = colours().onTint;
    }
    QPalette p;
    for (auto it = colors.cbegin(); it != colors.cend(); ++it) {
        const auto role = static_cast<QPalette::ColorRole>(it.key().toInt());
        const QColor c = it.value().value<QColor>();
        p.setColor(QPalette::Active, role, c);
        p.setColor(QPalette::Inactive, role, c);
    }
    w->setPalette(p);
}

class EnabledFollower : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ApplicationPaletteChange && watched->isWidgetType())
            recolorEnabled(static_cast<QWidget*>(watched));
        return false;
    }
};

void follow(QWidget* w) {
    static EnabledFollower follower;
    w->removeEventFilter(&follower);
    w->installEventFilter(&follower);
    recolorEnabled(w);
}

} // namespace

void setEnabledColor(QWidget* w, QPalette::ColorRole role, const QColor& color) {
    QVariantMap colors = w->property(kEnabledColors).toMap();
    colors[QString::number(role)] = color;
    w->setProperty(kEnabledColors, colors);
    follow(w);
}

void makeProminent(QWidget* button) {
    button->setProperty(kProminent, true);
    follow(button);
}

void makeDestructiveText(QWidget* button, bool destructive) {
    button->setProperty(kDestructiveText, destructive);
    follow(button);
}

QColor switchOffColor() {
    return colours().switchOff;
}

void makeSecondary(QWidget* w, int px) {
    static SecondaryFollower follower;
    w->setFont(uiFont(px));
    recolor(w);
    w->installEventFilter(&follower);
}

} // namespace lark::ui
