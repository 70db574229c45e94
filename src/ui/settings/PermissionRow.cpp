#include "ui/settings/PermissionRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "core/Permissions.h"
#include "engine/AppText.h"
#include "ui/settings/SymbolView.h"
#include "ui/Theme.h"

namespace lark::ui {

namespace {
const QColor kGranted(0x34, 0xc7, 0x59);
} // namespace

PermissionRow::PermissionRow(const QString& title, const QString& detail, bool allowed,
                             std::function<void()> open, QWidget* parent)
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
    } else {
        open_ = new QPushButton(AppText::localized(QStringLiteral("설정 열기…")));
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
    const struct {
        const char* title;
        bool allowed;
        const char* anchor;
    } kinds[] = {
        {"손쉬운 사용", store.accessibilityAllowed(), Permissions::kAccessibility},
        {"입력 모니터링", store.inputMonitoringAllowed(), Permissions::kInputMonitoring},
        {"화면 기록", store.screenCaptureAllowed(), Permissions::kScreenRecording},
    };
    QList<PermissionRow*> rows;
    for (int i = 0; i < 3; ++i) {
        const QString anchor = QString::fromLatin1(kinds[i].anchor);
        QPointer<AppStore> alive(&store);
        auto* row =
            new PermissionRow(QString::fromUtf8(kinds[i].title), QString::fromUtf8(details[i]),
                              kinds[i].allowed, [alive, anchor] {
                                  if (alive) alive->openPrivacy(anchor);
                              });
        row->setObjectName(namePrefix + QString::number(i));
        rows << row;
    }
    return rows;
}

} // namespace lark::ui
