#include "ui/pages/ConnectSheet.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/AppText.h"
#include "ui/Kit.h"

namespace lark::ui {

// Until the example is built, the sheet only says what it is and closes.
SheetBase* openConnectSheet(AppStore&, QWidget* parent) {
    auto* sheet = new SheetBase(parent);
    sheet->setObjectName(QStringLiteral("sheet.connect"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->body()->addWidget(new SheetHeader(QStringLiteral("AI 프로그램 연결")));
    sheet->body()->addStretch(1);
    auto* close =
        sheet->addButton(AppText::localized(QStringLiteral("닫기")), QStringLiteral("sheet.close"));
    QObject::connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    sheet->open();
    return sheet;
}

} // namespace lark::ui
