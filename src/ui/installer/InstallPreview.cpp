#include "ui/installer/InstallPreview.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {
namespace {

constexpr int kTileWidth = 122;
constexpr int kTileHeight = 108;

QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}

struct StageLook {
    const char* symbol; // empty: no icon
    const char* title;
    const char* detail;
    const char* button;
};

StageLook lookOf(InstallPreviewView::InstallStage stage) {
    using S = InstallPreviewView::InstallStage;
    switch (stage) {
    case S::ready:
        return {"", "설치 과정을 미리 확인합니다.",
                "앱 아이콘을 응용 프로그램으로 끌거나 아래 버튼을 누르세요.", "설치 미리보기"};
    case S::copying:
        return {"", "복사 과정 미리보기 중…", "응용 프로그램 폴더로 복사하는 과정을 보여줍니다.",
                "복사 취소"};
    case S::cancelled:
        return {"xmark.circle", "설치 미리보기가 취소되었습니다.",
                "실제 파일은 변경되지 않았습니다. 다시 시작할 수 있습니다.", "다시 시도"};
    case S::failed:
        return {"exclamationmark.triangle.fill", "복사 오류 예시",
                "설치 오류가 발생한 상황을 보여줍니다. 다시 시도하면 처음부터 시작합니다.",
                "다시 시도"};
    case S::complete:
        return {"checkmark.circle.fill", "설치 미리보기를 마쳤습니다.",
                "다음 단계에서 권한과 커서 설정을 안내합니다.", "설정 시작"};
    }
    return {"", "", "", ""};
}

QColor iconColor(InstallPreviewView::InstallStage stage) {
    using S = InstallPreviewView::InstallStage;
    if (stage == S::failed) return colours().warning;
    if (stage == S::complete) return colours().success;
    return secondaryColor();
}

// A tile's label: the art above its name, both centred.
QLabel* tileLabel(QPushButton* tile, QWidget* art) {
    tile->setFlat(true);
    tile->setFixedSize(kTileWidth, kTileHeight);
    tile->setAutoDefault(false);
    tile->setCursor(Qt::PointingHandCursor);
    auto* v = new QVBoxLayout(tile);
    v->setContentsMargins(0, 6, 0, 6);
    v->setSpacing(8);
    v->addWidget(art, 0, Qt::AlignHCenter);
    auto* name = new QLabel;
    name->setFont(uiFont(12));
    name->setAlignment(Qt::AlignCenter);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    art->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(name, 0, Qt::AlignHCenter);
    return name;
}

} // namespace

// ---- tiles

DropTile::DropTile(QWidget* parent) : QPushButton(parent) {
    setAcceptDrops(true);
}

void DropTile::setTargeted(bool on) {
    if (targeted_ == on) return;
    targeted_ = on;
    update();
}

void DropTile::dragEnterEvent(QDragEnterEvent* event) {
    if (!isEnabled() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    setTargeted(true);
    event->acceptProposedAction();
}

void DropTile::dragLeaveEvent(QDragLeaveEvent* event) {
    setTargeted(false);
    QPushButton::dragLeaveEvent(event);
}

void DropTile::dropEvent(QDropEvent* event) {
    setTargeted(false);
    const QStringList items = event->mimeData()->text().split(QLatin1Char('\n'));
    if (onDrop && onDrop(items))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropTile::paintEvent(QPaintEvent* event) {
    if (targeted_) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tintColor();
        fill.setAlphaF(0.1f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(path, fill);
    }
    QPushButton::paintEvent(event);
}

DragTile::DragTile(QWidget* parent) : QPushButton(parent) {}

void DragTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedAt_ = event->position().toPoint();
        pressed_ = true;
    }
    QPushButton::mousePressEvent(event);
}

void DragTile::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - pressedAt_).manhattanLength() <
            QApplication::startDragDistance()) {
        QPushButton::mouseMoveEvent(event);
        return;
    }
    pressed_ = false;
    setDown(false); // a drag is not a click
    auto* mime = new QMimeData;
    mime->setText(QString::fromLatin1(InstallPreviewView::kToken));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->setHotSpot(event->position().toPoint());
    drag->exec(Qt::CopyAction);
}

// ---- the sheet

InstallPreviewView::InstallPreviewView(AppStore& store, std::function<void()> onContinue,
                                       QWidget* parent)
    : SheetBase(parent), store_(store), onContinue_(std::move(onContinue)),
      copyTask_(new WidgetTicker(this)) {
    setObjectName(QStringLiteral("sheet.installation"));
    setFont(uiFont(kBodyPx));
    setFixedSize(560, 440);
    layout()->setSpacing(0);
    body()->setSpacing(0);

    auto* header = new QWidget;
    auto* hv = new QVBoxLayout(header);
    hv->setContentsMargins(20, 18, 20, 14);
    hv->setSpacing(5);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("install.title"));
    title_->setFont(uiFont(kBodyPx, QFont::DemiBold));
    hv->addWidget(title_);
    subtitle_ = new QLabel;
    subtitle_->setObjectName(QStringLiteral("install.subtitle"));
    makeSecondary(subtitle_);
    hv->addWidget(subtitle_);
    body()->addWidget(header);
    body()->addWidget(makeDivider());

    auto* main = new QVBoxLayout;
    main->setContentsMargins(24, 16, 24, 0);
    main->setSpacing(14);

    auto* drag = new QHBoxLayout;
    drag->setContentsMargins(0, 4, 0, 0);
    drag->setSpacing(38);
    drag->addStretch(1);
    appTile_ = new DragTile;
    appTile_->setObjectName(QStringLiteral("install.appTile"));
    appName_ = tileLabel(appTile_, new LogoView(72));
    drag->addWidget(appTile_);
    auto* arrow = new QLabel;
    arrow->setObjectName(QStringLiteral("install.arrow"));
    QColor tertiary = secondaryColor();
    tertiary.setAlphaF(0.6f);
    arrow->setPixmap(
        symbolPixmap(QStringLiteral("arrow.right"), 22, tertiary, devicePixelRatioF()));
    arrow->setAccessibleName(QString()); // decoration only
    drag->addWidget(arrow);
    folderTile_ = new DropTile;
    folderTile_->setObjectName(QStringLiteral("install.folderTile"));
    auto* folder = new QLabel;
    folder->setFixedHeight(72);
    folder->setPixmap(
        symbolPixmap(QStringLiteral("folder.fill"), 63, tintColor(), devicePixelRatioF()));
    folderName_ = tileLabel(folderTile_, folder);
    folderTile_->onDrop = [this](const QStringList& items) { return drop(items); };
    drag->addWidget(folderTile_);
    drag->addStretch(1);
    main->addLayout(drag);

    auto* status = new QWidget;
    status->setMinimumHeight(76);
    auto* sv = new QVBoxLayout(status);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(7);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    statusLine->addStretch(1);
    stageIcon_ = new QLabel;
    stageIcon_->setObjectName(QStringLiteral("install.stageIcon"));
    statusLine->addWidget(stageIcon_);
    stageTitle_ = new QLabel;
    stageTitle_->setObjectName(QStringLiteral("install.stageTitle"));
    stageTitle_->setFont(uiFont(kBodyPx, QFont::Medium));
    statusLine->addWidget(stageTitle_);
    statusLine->addStretch(1);
    sv->addLayout(statusLine);
    progressRow_ = new QWidget;
    progressRow_->setObjectName(QStringLiteral("install.progressRow"));
    auto* pr = new QHBoxLayout(progressRow_);
    pr->setContentsMargins(0, 0, 0, 0);
    pr->setSpacing(10);
    pr->addStretch(1);
    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("install.progress"));
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(250);
    pr->addWidget(bar_);
    percentLabel_ = new QLabel;
    percentLabel_->setObjectName(QStringLiteral("install.percent"));
    percentLabel_->setFixedWidth(36);
    percentLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pr->addWidget(percentLabel_);
    pr->addStretch(1);
    sv->addWidget(progressRow_);
    detail_ = new QLabel;
    detail_->setObjectName(QStringLiteral("install.detail"));
    detail_->setAlignment(Qt::AlignCenter);
    detail_->setWordWrap(true);
    makeSecondary(detail_);
    sv->addWidget(detail_);
    main->addWidget(status);

    auto* errorRow = new QHBoxLayout;
    errorRow->addStretch(1);
    errorButton_ = new QPushButton;
    errorButton_->setObjectName(QStringLiteral("install.showError"));
    errorButton_->setFlat(true);
    errorButton_->setAutoDefault(false);
    errorButton_->setFont(uiFont(kSecondaryPx + 1));
    errorRow->addWidget(errorButton_);
    main->addLayout(errorRow);
    body()->addLayout(main);
    body()->addStretch(1);
    body()->addSpacing(8);

    auto* noteRow = new QHBoxLayout;
    noteRow->setContentsMargins(20, 0, 20, 12);
    noteRow->setSpacing(6);
    auto* info = new QLabel;
    info->setPixmap(
        symbolPixmap(QStringLiteral("info.circle"), 13, secondaryColor(), devicePixelRatioF()));
    noteRow->addWidget(info, 0, Qt::AlignTop);
    note_ = new QLabel;
    note_->setObjectName(QStringLiteral("install.note"));
    note_->setWordWrap(true);
    makeSecondary(note_);
    noteRow->addWidget(note_, 1);
    body()->addLayout(noteRow);
    body()->addWidget(makeDivider());
    layout()->setContentsMargins(0, 0, 0, 16);
    buttonRow()->setContentsMargins(16, 16, 16, 0);
    // "닫기" comes first, the stage's own button at the far end.
    close_ = addButton(QString(), QStringLiteral("install.close"));
    buttonRow()->removeWidget(close_);
    buttonRow()->insertWidget(0, close_);
    stageButton_ = addButton(QString(), QStringLiteral("install.stageButton"), true);

    connect(appTile_, &QPushButton::clicked, this, [this] { startCopying(); });
    connect(folderTile_, &QPushButton::clicked, this, [this] { startCopying(); });
    connect(errorButton_, &QPushButton::clicked, this, [this] { showError(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    connect(stageButton_, &QPushButton::clicked, this, [this] {
        switch (stage_) {
        case InstallStage::copying:
            cancelCopy();
            break;
        case InstallStage::complete:
            continueSetup();
            break;
        default:
            startCopying();
            break;
        }
    });
    connect(&store_, &AppStore::preferencesChanged, this, [this] { fill(); });
    fill();
}

int InstallPreviewView::percent() const {
    return static_cast<int>(progress_ * 100);
}

bool InstallPreviewView::canStart() const {
    return stage_ != InstallStage::copying && stage_ != InstallStage::complete;
}

bool InstallPreviewView::copyRunning() const {
    return copyTask_->active();
}

void InstallPreviewView::startCopying() {
    copyTask_->stop(); // at most one copy: an older one never writes again
    progress_ = 0;
    stepsDone_ = 0;
    stage_ = InstallStage::copying;
    copyTask_->start(kStepSeconds, [this] { step(); });
    fill();
}

void InstallPreviewView::step() {
    ++stepsDone_;
    progress_ = stepsDone_ / double(kSteps);
    if (stepsDone_ >= kSteps) {
        copyTask_->stop();
        stage_ = InstallStage::complete;
    }
    fill();
}

void InstallPreviewView::stopWith(InstallStage stage) {
    copyTask_->stop();
    stage_ = stage;
    fill();
}

void InstallPreviewView::showError() {
    if (stage_ == InstallStage::complete) return; // the button is disabled there
    stopWith(InstallStage::failed);
}

void InstallPreviewView::cancelCopy() {
    stopWith(InstallStage::cancelled);
}

void InstallPreviewView::continueSetup() {
    if (stage_ != InstallStage::complete || continueRequested_) return;
    continueRequested_ = true;
    fill();
    if (onContinue_) onContinue_();
}

bool InstallPreviewView::drop(const QStringList& items) {
    if (!canStart() || !items.contains(QString::fromLatin1(kToken))) return false;
    startCopying();
    return true;
}

void InstallPreviewView::reject() {
    copyTask_->stop();
    SheetBase::reject();
}

void InstallPreviewView::hideEvent(QHideEvent* event) {
    // However the sheet goes away, its copy goes with it.
    copyTask_->stop();
    SheetBase::hideEvent(event);
}

void InstallPreviewView::fill() {
    syncLanguage(store_);
    setWindowTitle(loc("라크스핀들 설치"));
    title_->setText(loc("라크스핀들 설치"));
    subtitle_->setText(loc("앱 설치 화면 미리보기"));

    appName_->setText(loc("라크스핀들"));
    appTile_->setAccessibleName(loc("라크스핀들 설치 미리보기 시작"));
    appTile_->setToolTip(loc("설치 과정을 미리 봅니다."));
    folderName_->setText(loc("응용 프로그램"));
    folderTile_->setAccessibleName(loc("응용 프로그램 폴더로 복사하는 과정 미리보기"));
    folderTile_->setToolTip(loc("실제 폴더를 열거나 파일을 복사하지 않습니다."));
    appTile_->setEnabled(canStart());
    folderTile_->setEnabled(canStart());

    const StageLook look = lookOf(stage_);
    const QString symbol = QString::fromLatin1(look.symbol);
    stageIcon_->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        stageIcon_->setPixmap(symbolPixmap(symbol, 15, iconColor(stage_), devicePixelRatioF()));
    stageTitle_->setText(loc(look.title));
    detail_->setText(loc(look.detail));

    progressRow_->setVisible(stage_ == InstallStage::copying);
    bar_->setValue(static_cast<int>(progress_ * 1000));
    const QString shown = LF(QStringLiteral("{0}%"), percent());
    percentLabel_->setText(shown);
    progressRow_->setAccessibleName(loc("설치 미리보기 진행률"));
    progressRow_->setAccessibleDescription(shown);
    bar_->setAccessibleName(loc("설치 미리보기 진행률"));

    errorButton_->setText(loc("오류 상황 보기"));
    errorButton_->setEnabled(stage_ != InstallStage::complete);
    note_->setText(loc("시뮬레이션 · 실제 파일을 복사하거나 변경하지 않습니다."));
    close_->setText(loc("닫기"));
    stageButton_->setText(loc(look.button));
    stageButton_->setDefault(stage_ != InstallStage::copying);
    stageButton_->setEnabled(!(stage_ == InstallStage::complete && continueRequested_));
}

} // namespace lark::ui
