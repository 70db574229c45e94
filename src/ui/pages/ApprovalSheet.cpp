#include "ui/pages/ApprovalSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {
namespace {

const QString kRefused = QStringLiteral("미리보기 동작을 거절했어요.");
const QString kAlways = QStringLiteral("계속 허용 UI를 확인했어요. 실제 권한은 바뀌지 않았어요.");
const QString kOnce = QStringLiteral("이번 동작을 허용하는 UI를 확인했어요.");
const QString kTimedOut = QStringLiteral("응답 시간이 지나 미리보기 동작을 거절했어요.");

QString loc(const QString& key) {
    return AppText::localized(key);
}

QPushButton* plainButton(const QString& name) {
    auto* b = new QPushButton;
    b->setObjectName(name);
    // Return must not answer the question: no button takes it.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

ApprovalSheet::ApprovalSheet(AppStore& store, QWidget* parent)
    : SheetBase(parent), store_(store), ticker_(new WidgetTicker(this)) {
    setObjectName(QStringLiteral("sheet.approval"));
    setFont(uiFont(kBodyPx));
    setFixedWidth(500);
    layout()->setContentsMargins(0, 0, 0, 20);
    body()->setContentsMargins(20, 20, 20, 0);
    body()->setSpacing(16);

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("approval.icon"));
    icon_->setFixedSize(34, 34);
    icon_->setAlignment(Qt::AlignCenter);
    head->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    question_ = new QLabel;
    question_->setObjectName(QStringLiteral("approval.question"));
    question_->setFont(uiFont(kBodyPx, QFont::DemiBold));
    texts->addWidget(question_);
    detail_ = new QLabel;
    detail_->setObjectName(QStringLiteral("approval.detail"));
    detail_->setWordWrap(true);
    texts->addWidget(detail_);
    head->addLayout(texts, 1);
    body()->addLayout(head);

    auto* group = new QVBoxLayout;
    group->setSpacing(4);
    mailTitle_ = new QLabel;
    mailTitle_->setObjectName(QStringLiteral("approval.mailTitle"));
    group->addWidget(mailTitle_);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("approval.mail"));
    box->setFrameShape(QFrame::StyledPanel);
    auto* mail = new QVBoxLayout(box);
    mail->setContentsMargins(8, 8, 8, 8);
    mail->setSpacing(8);
    mailSubject_ = new QLabel;
    mailSubject_->setObjectName(QStringLiteral("approval.subject"));
    mailSubject_->setFont(uiFont(kBodyPx, QFont::Medium));
    mail->addWidget(mailSubject_);
    mailNote_ = new QLabel;
    mailNote_->setObjectName(QStringLiteral("approval.note"));
    mailNote_->setWordWrap(true);
    makeSecondary(mailNote_);
    mail->addWidget(mailNote_);
    group->addWidget(box);
    body()->addLayout(group);

    countdown_ = new QLabel;
    countdown_->setObjectName(QStringLiteral("approval.countdown"));
    countdown_->setWordWrap(true);
    makeSecondary(countdown_);
    body()->addWidget(countdown_);

    refuse_ = plainButton(QStringLiteral("approval.refuse"));
    always_ = plainButton(QStringLiteral("approval.always"));
    once_ = plainButton(QStringLiteral("approval.once"));
    // Filled with the tint, as the answer the question leans to; still not the default.
    makeProminent(once_);
    buttonRow()->insertWidget(0, refuse_);
    buttonRow()->addWidget(always_);
    buttonRow()->addWidget(once_);

    connect(refuse_, &QPushButton::clicked, this, [this] { finish(kRefused); });
    connect(always_, &QPushButton::clicked, this, [this] { finish(kAlways); });
    connect(once_, &QPushButton::clicked, this, [this] { finish(kOnce); });
    connect(&store_, &AppStore::preferencesChanged, this, [this] { fill(); });
    // However the sheet closes, its countdown ends with it (the widget itself goes later).
    connect(this, &QDialog::finished, this, [this] {
        finished_ = true;
        ticker_->stop();
    });
    fill();
    ticker_->start(1.0, [this] { tick(); });
}

void ApprovalSheet::fill() {
    syncLanguage(store_);
    icon_->setPixmap(symbolPixmap(QStringLiteral("hand.raised.fill"), 28, secondaryColor(),
                                  devicePixelRatioF()));
    question_->setText(loc(QStringLiteral("이 메일을 보내도 될까요?")));
    detail_->setText(
        loc(QStringLiteral("Claude가 Mail의 \u2018보내기\u2019 버튼을 누르려고 합니다.")));
    mailTitle_->setText(loc(QStringLiteral("Mail · 새 메시지")));
    mailSubject_->setText(loc(QStringLiteral("오늘 회의 자료를 공유드립니다.")));
    mailNote_->setText(loc(QStringLiteral("받는 사람과 첨부 파일을 확인한 뒤 전송을 허용하세요.")));
    countdown_->setText(
        LF(QStringLiteral("{0}초 안에 응답이 없으면 거절됩니다. 실제 메일은 전송하지 않습니다."),
           remaining_));
    refuse_->setText(loc(QStringLiteral("거절")));
    always_->setText(loc(QStringLiteral("계속 허용")));
    once_->setText(loc(QStringLiteral("이번만 허용")));
}

void ApprovalSheet::tick() {
    if (finished_) return;
    --remaining_;
    fill();
    if (remaining_ < 1) finish(kTimedOut);
}

void ApprovalSheet::finish(const QString& text) {
    if (finished_) return;
    finished_ = true;
    ticker_->stop();
    QList<Activity> list = store_.activities();
    list.prepend({QUuid::createUuid(), referenceDateNow(), text, QStringLiteral("hand.raised")});
    store_.setActivities(list);
    store_.notify(text, true);
    accept();
}

void ApprovalSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish(kRefused);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    SheetBase::keyPressEvent(event);
}

} // namespace lark::ui
