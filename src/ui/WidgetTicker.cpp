#include "ui/WidgetTicker.h"

#include <QWidget>

namespace lark::ui {

WidgetTicker::WidgetTicker(QWidget* owner) : QObject(owner) {}

} // namespace lark::ui
