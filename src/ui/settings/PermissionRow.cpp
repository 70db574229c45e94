#include "ui/settings/PermissionRow.h"

#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "core/Permissions.h"
#include "engine/AppText.h"
#include "ui/Kit.h"
#include "ui/settings/SessionNote.h"
#include "ui/settings/SymbolView.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {
const QColor kGranted(0x34, 0xc7, 0x59);
} // namespace

PermissionRow::PermissionRow(const QString& title, const QString& detail, bool allowed,
                             const QString& buttonText, std::function<void()> open, QWidget* parent)
    : QWidget(parent), allowed_(allowed), language_(AppText::languageCode()) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 3, 0, 3);
    h->setSpacing(10);

    symbol_ = new SymbolView(QString(), 15, 20);
    symbol_->setObjectName(QStringLiteral("permissionRow.symbol"));
    if (allowed)
        symbol_->setSymbol(QStringLiteral("checkmark.circle.fill"), kGranted);
    else
        symbol_->setSymbol(QStringLiteral("lock"));
    h->addWidget(symbol_, 0, Qt::AlignVCenter);

    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    words->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(AppText::localized(title));
    title_->setObjectName(QStringLiteral("permissionRow.title"));
    title_->setFont(uiFont(13));
    detail_ = new QLabel(AppText::localized(detail));
    detail_->setObjectName(QStringLiteral("permissionRow.detail"));
    detail_->setWordWrap(true);
    makeSecondary(detail_, 11);
    words->addWidget(title_);
    words->addWidget(detail_);
    h->addLayout(words, 1);
    h->addSpacing(8);

    if (allowed) {
        allowedLabel_ = new QLabel(AppText::localized(QStringLiteral("허용됨")));
        allowedLabel_->setObjectName(QStringLiteral("permissionRow.allowed"));
        makeSecondary(allowedLabel_, 11);
        h->addWidget(allowedLabel_, 0, Qt::AlignVCenter);
    } else if (open) {
        open_ = new QPushButton(AppText::localized(buttonText));
        open_->setObjectName(QStringLiteral("permissionRow.open"));
        open_->setAutoDefault(false);
        open_->setFont(uiFont(11));
        connect(open_, &QPushButton::clicked, this, [open = std::move(open)] {
            if (open) open();
        });
        h->addWidget(open_, 0, Qt::AlignVCenter);
    }
}

QString PermissionRow::symbol() const {
    return symbol_->symbol();
}

QList<PermissionRow*> makePermissionRows(AppStore& store, const std::array<const char*, 3>& details,
                                         const QString& namePrefix) {
    QPointer<AppStore> alive(&store);
    const bool screen = store.screenCaptureAllowed();
    // What X11 allows holds only in part in a Wayland session.
    const char* screenReading = screenReadingKey(platform::sessionKind());
    const struct {
        const char* title;
        const char* checked; // what the row reads on this desktop
        bool allowed;
        const char* button;
    } kinds[] = {
        {"접근성", "세션의 접근성 버스(AT-SPI)가 응답해야 해요.", store.accessibilityAllowed(),
         "접근성 켜기"},
        {"입력 장치", "/dev/input의 이벤트 장치를 읽을 수 있어야 해요.",
         store.inputMonitoringAllowed(), "방법 보기…"},
        {"화면 읽기",
         screenReading ? screenReading
         : screen      ? "X11에서는 모든 프로그램이 화면을 읽을 수 있어 따로 허용할 것이 없어요."
                       : "X11 화면이 없는 세션이라 화면을 읽을 수 없어요.",
         screen, nullptr},
    };
    QList<PermissionRow*> rows;
    for (int i = 0; i < 3; ++i) {
        // The row the sheet opens over, known once the row exists.
        auto self = std::make_shared<QPointer<PermissionRow>>();
        std::function<void()> act;
        if (i == 0) {
            act = [alive] {
                if (alive) alive->openPrivacy(QLatin1String(Permissions::kAccessibility));
            };
        } else if (i == 1) {
            act = [self] {
                if (*self) openInputAccessSheet((*self)->window());
            };
        }
        auto* row = new PermissionRow(
            QString::fromUtf8(kinds[i].title),
            AppText::localized(QString::fromUtf8(details[i])) + QLatin1Char(' ') +
                AppText::localized(QString::fromUtf8(kinds[i].checked)),
            kinds[i].allowed, QString::fromUtf8(kinds[i].button ? kinds[i].button : ""), act);
        *self = row;
        row->setObjectName(namePrefix + QString::number(i));
        rows << row;
    }
    return rows;
}

void openInputAccessSheet(QWidget* parent) {
    auto* sheet = new SheetBase(parent);
    sheet->setObjectName(QStringLiteral("inputAccess"));
    sheet->setWindowTitle(AppText::localized(QStringLiteral("입력 장치 읽기")));
    auto* column = new QVBoxLayout;
    column->setContentsMargins(20, 18, 20, 0);
    column->setSpacing(10);
    auto* title = new QLabel(AppText::localized(QStringLiteral("입력 장치 읽기")));
    title->setFont(uiFont(15, QFont::DemiBold));
    column->addWidget(title);
    const auto paragraph = [column](const QString& key) {
        auto* l = new QLabel(AppText::localized(key));
        l->setWordWrap(true);
        l->setFont(uiFont(12));
        column->addWidget(l);
        return l;
    };
    const auto code = [column](const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text));
        l->setObjectName(QStringLiteral("inputAccess.code"));
        l->setFont(monoFont(12));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(l);
        return l;
    };
    paragraph(QStringLiteral("두 번째 마우스를 쓰려면 이 계정이 /dev/input의 이벤트 장치를 읽을 수 "
                             "있어야 해요. 터미널에서 이 명령으로 input 그룹에 들어가세요:"));
    code(Permissions::kInputGroupCommand)->setObjectName(QStringLiteral("inputAccess.command"));
    paragraph(QStringLiteral("그룹 대신 udev 규칙을 쓸 수도 있어요. 이 줄을 "
                             "/etc/udev/rules.d/70-larkspindle.rules 에 넣으세요:"));
    code(Permissions::kInputUdevRule);
    paragraph(QStringLiteral("어느 쪽이든 로그아웃한 뒤 다시 로그인해야 적용돼요."));
    sheet->body()->addLayout(column);
    QPushButton* copy = sheet->addButton(AppText::localized(QStringLiteral("명령 복사")),
                                         QStringLiteral("inputAccess.copy"));
    QObject::connect(copy, &QPushButton::clicked, copy, [copy] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QString::fromUtf8(Permissions::kInputGroupCommand));
        // Said only when the clipboard holds it now.
        if (clipboard->text() == QString::fromUtf8(Permissions::kInputGroupCommand))
            copy->setText(AppText::localized(QStringLiteral("복사했어요")));
    });
    QPushButton* done = sheet->addButton(AppText::localized(QStringLiteral("닫기")),
                                         QStringLiteral("inputAccess.done"), true);
    QObject::connect(done, &QPushButton::clicked, sheet, &QDialog::accept);
    sheet->resize(520, sheet->sizeHint().height());
    sheet->open();
}

} // namespace lark::ui
