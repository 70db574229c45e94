#pragma once
#include <functional>

#include <QColor>
#include <QProxyStyle>

namespace lark::ui {

// The application's look: Fusion, with push buttons that keep their labels clear of their
// borders as the desktop's own buttons do. Fusion alone leaves a few pixels, so a long label
// ("30초 입어 보기") reads as touching its frame.
class PaddedStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The space added on each side of a push button's label, beyond Fusion's own margin.
    static constexpr int kExtraPadding = 8;

    // `checkBoxEdge` gives the look's border colour at the time of drawing.
    PaddedStyle(QStyle* base, std::function<QColor()> checkBoxEdge);
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    // A button's menu arrow keeps the same distance from the border as its label.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    // A check box's edge in the look's border colour: Fusion darkens the window's colour for
    // it, which on the dark look is all but black on a dark field.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    // A text field's words keep clear of its left edge.
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;

    // The space between a text field's edge and its words.
    static constexpr int kFieldPadding = 6;

private:
    std::function<QColor()> checkBoxEdge_;
};

} // namespace lark::ui
