#include "ui/settings/SymbolView.h"

#include <QPainter>

#include "ui/Symbols.h"
#include "ui/Theme.h"

namespace lark::ui {

SymbolView::SymbolView(const QString& name, int px, int width, QWidget* parent)
    : QWidget(parent), name_(name), px_(px), width_(width) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString& name, const QColor& color) {
    if (name == name_ && color == color_) return;
    name_ = name;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const {
    return {width_, px_ + 2};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box((width() - px_) / 2.0, (height() - px_) / 2.0, px_, px_);
    paintSymbol(p, name_, box, color_.isValid() ? color_ : secondaryColor());
}

} // namespace lark::ui
