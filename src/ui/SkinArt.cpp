#include "ui/SkinArt.h"

#include <QCache>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>

#include "engine/AppResources.h"
#include "engine/AppText.h"
#include "engine/cursors/SkinImages.h"
#include "ui/Symbols.h"

namespace lark::ui {

namespace SkinImageCache {
namespace {
QCache<QString, QImage>& cache() {
    // Every entry costs one: the limit counts images.
    static QCache<QString, QImage> c(kMaxImages);
    return c;
}
int g_reads = 0;
} // namespace

QImage image(const QString& path) {
    if (const QImage* hit = cache().object(path)) return *hit;
    ++g_reads;
    QImage loaded(path);
    if (loaded.isNull()) return {};
    cache().insert(path, new QImage(loaded), 1);
    return loaded;
}

int count() {
    return static_cast<int>(cache().count());
}

int reads() {
    return g_reads;
}

void clear() {
    cache().clear();
    g_reads = 0;
}
} // namespace SkinImageCache

std::optional<QString> skinImagePath(const Skin& skin, const QString& state) {
    skinimages::Entry entry;
    entry.id = skin.id;
    entry.asset = skin.asset;
    if (skin.states) {
        QMap<QString, skinimages::EntryState> states;
        for (auto it = skin.states->cbegin(); it != skin.states->cend(); ++it)
            states.insert(it.key(), {it->asset, std::nullopt});
        entry.states = states;
    }
    const auto relative = skinimages::imagePath(entry, state);
    if (!relative) return std::nullopt;
    const QString bundle = AppResources::bundle();
    if (bundle.isEmpty()) return std::nullopt;
    return bundle + QLatin1Char('/') + *relative;
}

SkinArt::SkinArt(const Skin& skin, int size, const QString& state, QWidget* parent)
    : QWidget(parent), skin_(skin), size_(size), state_(state) {
    setFixedSize(size, size);
    setAccessibleName(skin.displayName());
}

void SkinArt::setSkin(const Skin& skin) {
    skin_ = skin;
    setAccessibleName(skin.displayName());
    update();
}

void SkinArt::setState(const QString& state) {
    if (state_ == state) return;
    state_ = state;
    update();
}

void SkinArt::draw(QPainter& p, const QRectF& rect) {
    const auto path = skinImagePath(skin_, state_);
    const QImage img = path ? SkinImageCache::image(*path) : QImage();
    drewImage_ = !img.isNull();
    if (drewImage_) {
        const bool pixel = skin_.isPixel.value_or(false);
        p.setRenderHint(QPainter::SmoothPixmapTransform, !pixel);
        QSizeF s = img.size();
        s.scale(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.center() - QPointF(s.width() / 2, s.height() / 2), s);
        p.drawImage(target, img);
        return;
    }
    const qreal inset = rect.width() * 0.15;
    paintSymbol(p, skin_.symbol(), rect.adjusted(inset, inset, -inset, -inset),
                palette().color(QPalette::WindowText));
}

void SkinArt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    draw(p, QRectF(0, 0, size_, size_));
}

const QImage& LogoView::logo() {
    static const QImage img(AppResources::bundle() + QStringLiteral("/AppLogo.png"));
    return img;
}

LogoView::LogoView(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size, size);
    setAccessibleName(AppText::localized(QStringLiteral("라크스핀들 로고")));
}

void LogoView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        setAccessibleName(AppText::localized(QStringLiteral("라크스핀들 로고")));
    QWidget::changeEvent(event);
}

void LogoView::paintEvent(QPaintEvent*) {
    const QImage& img = logo();
    if (img.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF s = img.size();
    s.scale(QSizeF(size_, size_), Qt::KeepAspectRatio);
    p.drawImage(QRectF(QPointF((size_ - s.width()) / 2, (size_ - s.height()) / 2), s), img);
}

} // namespace lark::ui
