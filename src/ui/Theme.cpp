#include "ui/Theme.h"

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

QPalette palette(Scheme scheme) {
    QPalette p;
    const bool dark = scheme == Scheme::dark;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x20) : QColor(0xf2, 0xf2, 0xf5);
    const QColor base = dark ? QColor(0x2a, 0x2a, 0x2d) : QColor(0xff, 0xff, 0xff);
    const QColor text = dark ? QColor(0xf0, 0xf0, 0xf2) : QColor(0x1d, 0x1d, 0x1f);
    const QColor muted = dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x8a, 0x8a, 0x8e);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3d) : QColor(0xfb, 0xfb, 0xfd);
    const QColor tint = dark ? QColor(0x3d, 0x8b, 0xff) : QColor(0x0a, 0x6c, 0xf0);
    set(p, QPalette::Window, window, window);
    set(p, QPalette::WindowText, text, muted);
    set(p, QPalette::Base, base, window);
    set(p, QPalette::AlternateBase, dark ? QColor(0x32, 0x32, 0x35) : QColor(0xf7, 0xf7, 0xf9),
        window);
    set(p, QPalette::Text, text, muted);
    set(p, QPalette::Button, button, window);
    set(p, QPalette::ButtonText, text, muted);
    set(p, QPalette::BrightText, Qt::white, Qt::white);
    set(p, QPalette::Highlight, tint, muted);
    set(p, QPalette::HighlightedText, Qt::white, Qt::white);
    set(p, QPalette::Link, tint, muted);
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
            QApplication::setStyle(new PaddedStyle(fusion));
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

// Gives each recorded role its colour while enabled. The palette starts empty, so the
// disabled group of those roles (and every other role) is left to the application's palette
// and follows a theme change; the tint is given again at each change.
void recolorEnabled(QWidget* w) {
    QVariantMap colors = w->property(kEnabledColors).toMap();
    if (w->property(kProminent).toBool()) {
        colors[QString::number(QPalette::Button)] = tintColor();
        colors[QString::number(QPalette::ButtonText)] = QColor(Qt::white);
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

QColor switchOffColor() {
    return g_scheme == Scheme::dark ? QColor(0x76, 0x76, 0x7c) : QColor(0x86, 0x86, 0x8b);
}

void makeSecondary(QWidget* w, int px) {
    static SecondaryFollower follower;
    w->setFont(uiFont(px));
    recolor(w);
    w->installEventFilter(&follower);
}

} // namespace lark::ui
