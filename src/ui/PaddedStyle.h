#pragma once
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

    explicit PaddedStyle(QStyle* base);
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    // A button's menu arrow keeps the same distance from the border as its label.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

} // namespace lark::ui
