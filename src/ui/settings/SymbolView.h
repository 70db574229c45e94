#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

namespace lark::ui {

// One symbol drawn at `px` pixels in the middle of a box `width` pixels wide. Without a
// colour of its own it takes the secondary colour at every paint, so it follows the look.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& name, int px, int width, QWidget* parent = nullptr);
    void setSymbol(const QString& name, const QColor& color = {});
    QString symbol() const { return name_; }
    QColor color() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    QColor color_;
    int px_;
    int width_;
};

} // namespace lark::ui
