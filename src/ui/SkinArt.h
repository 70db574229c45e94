#pragma once
#include <optional>

#include <QImage>
#include <QString>
#include <QWidget>

#include "core/SkinCatalog.h"

namespace lark::ui {

// The one cache of skin images for the whole program, keyed by file path, so grids of skins
// do not decode a PNG on every repaint. It holds at most 360 images; an evicted image, or one
// that did not load, is read from its file again on the next request.
namespace SkinImageCache {
constexpr int kMaxImages = 360;
// The image of the file, or a null image when it does not load (nothing is kept then).
QImage image(const QString& path);
int count();
// How many files were read so far (tests see hits and misses through it).
int reads();
void clear();
} // namespace SkinImageCache

// The file of `skin` in `state` under the bundle, by the engine's own rule (the state's own
// image, else the default image's path with "/default.png" replaced); none without one.
std::optional<QString> skinImagePath(const Skin& skin, const QString& state);

// One skin in one state in a square: the image (pixel art without smoothing) or, without
// one, the skin's symbol inset by 15 % on every edge. Its accessible name is the skin's name in
// the interface language.
class SkinArt : public QWidget {
    Q_OBJECT
public:
    SkinArt(const Skin& skin, int size, const QString& state = QStringLiteral("default"),
            QWidget* parent = nullptr);
    void setSkin(const Skin& skin);
    const Skin& skin() const { return skin_; }
    void setState(const QString& state);
    QString state() const { return state_; }
    // What the last paint drew: the image path or the symbol's name.
    bool drewImage() const { return drewImage_; }
    QSize sizeHint() const override { return {size_, size_}; }
    // Draws into `painter` at `rect`; what a paint event does.
    void draw(QPainter& painter, const QRectF& rect);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Skin skin_;
    int size_;
    QString state_;
    bool drewImage_ = false;
};

// The program's logo ("AppLogo.png" of the bundle, read once); draws nothing when it is
// missing.
class LogoView : public QWidget {
    Q_OBJECT
public:
    explicit LogoView(int size, QWidget* parent = nullptr);
    static const QImage& logo();
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    int size_;
};

} // namespace lark::ui
