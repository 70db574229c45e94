#include "ui/PaddedStyle.h"

#include <QStyleOption>

namespace lark::ui {

PaddedStyle::PaddedStyle(QStyle* base) : QProxyStyle(base) {}

QSize PaddedStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                    const QSize& size, const QWidget* widget) const {
    QSize out = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (type == CT_PushButton) {
        // A button drawn flat shows no border to keep clear of.
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button || !(button->features & QStyleOptionButton::Flat))
            out.rwidth() += 2 * kExtraPadding;
    }
    return out;
}

void PaddedStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButtonBevel || !button ||
        !(button->features & QStyleOptionButton::HasMenu)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    QStyleOptionButton bevel = *button;
    bevel.features &= ~QStyleOptionButton::HasMenu;
    QProxyStyle::drawControl(element, &bevel, painter, widget);
    const int indicator = pixelMetric(PM_MenuButtonIndicator, button, widget);
    const int side = indicator - 6;
    QStyleOptionButton arrow = *button;
    arrow.rect = QRect(button->rect.right() - kExtraPadding - indicator + 2,
                       button->rect.center().y() - side / 2 + 1, side, side);
    drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
}

} // namespace lark::ui
