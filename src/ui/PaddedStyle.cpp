#include "ui/PaddedStyle.h"

#include <QPainter>
#include <QStyleOption>

namespace lark::ui {

PaddedStyle::PaddedStyle(QStyle* base, std::function<QColor()> checkBoxEdge)
    : QProxyStyle(base), checkBoxEdge_(std::move(checkBoxEdge)) {}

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

void PaddedStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox || !(option->state & State_Enabled)) return;
    // Over Fusion's own edge, on the same pixels.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(checkBoxEdge_(), 1));
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

QRect PaddedStyle::subElementRect(SubElement element, const QStyleOption* option,
                                  const QWidget* widget) const {
    QRect r = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_LineEditContents) r.adjust(kFieldPadding - 2, 0, -(kFieldPadding - 2), 0);
    return r;
}

} // namespace lark::ui
