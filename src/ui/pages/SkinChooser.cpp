#include "ui/pages/SkinChooser.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/AppText.h"
#include "ui/Kit.h"

namespace lark::ui {

// Until the catalogue list is built, the chooser only says what it is and closes.
SheetBase* openSkinChooser(AppStore&, const QString&, std::function<void(const QString&)>,
                           QWidget* parent) {
    auto* sheet = new SheetBase(parent);
    sheet->setObjectName(QStringLiteral("sheet.skinChooser"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->body()->addWidget(new SheetHeader(QStringLiteral("스킨 고르기")));
    sheet->body()->addStretch(1);
    auto* close =
        sheet->addButton(AppText::localized(QStringLiteral("닫기")), QStringLiteral("sheet.close"));
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    sheet->open();
    return sheet;
}

} // namespace lark::ui
