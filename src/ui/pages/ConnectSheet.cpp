#include "ui/pages/ConnectSheet.h"

#include <algorithm>

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/Config.h"
#include "remote/AgentServer.h"
#include "ui/Kit.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"

namespace lark::ui {
namespace {

// The example always names the program's own port: a test server elsewhere does not change
// what the user should paste.
constexpr int kExamplePort = 58310;
constexpr const char* kExampleCursor = "AI 1";
constexpr int kLeastWidth = 520;
constexpr int kScreenMargin = 40;

QString loc(const QString& key) {
    return AppText::localized(key);
}

// The text between single quotes in a POSIX shell: nothing is special there but the quote
// itself, which is closed, escaped and reopened.
QString singleQuoted(const QString& text) {
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

class ConnectSheet : public SheetBase {
public:
    ConnectSheet(AppStore& store, QWidget* parent) : SheetBase(parent), store_(store) {
        setObjectName(QStringLiteral("sheet.connect"));
        setFont(uiFont(kBodyPx));
        setMinimumWidth(kLeastWidth);
        layout()->setContentsMargins(0, 0, 0, 20);
        body()->setContentsMargins(20, 20, 20, 0);
        body()->setSpacing(14);

        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        icon_ = new QLabel;
        icon_->setObjectName(QStringLiteral("connect.icon"));
        titleRow->addWidget(icon_);
        title_ = new QLabel;
        title_->setObjectName(QStringLiteral("connect.title"));
        title_->setFont(uiFont(kBodyPx, QFont::DemiBold));
        titleRow->addWidget(title_);
        titleRow->addStretch(1);
        body()->addLayout(titleRow);

        intro_ = new QLabel;
        intro_->setObjectName(QStringLiteral("connect.intro"));
        intro_->setWordWrap(true);
        makeSecondary(intro_);
        body()->addWidget(intro_);

        auto* box = new QFrame;
        box->setObjectName(QStringLiteral("connect.box"));
        box->setFrameShape(QFrame::StyledPanel);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(6, 6, 6, 6);
        sample_ = new QLabel;
        sample_->setObjectName(QStringLiteral("connect.sample"));
        sample_->setTextFormat(Qt::PlainText);
        sample_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Lines are never wrapped: a wrap falls after any slash, in the middle of the key
        // file's path. The sheet grows to the longest line as far as the screen allows, and
        // past that the box scrolls sideways.
        sample_->setWordWrap(false);
        QFont mono = monoFont(kSecondaryPx);
        sample_->setFont(mono);
        sampleScroll_ = new QScrollArea;
        sampleScroll_->setObjectName(QStringLiteral("connect.sampleScroll"));
        sampleScroll_->setFrameShape(QFrame::NoFrame);
        sampleScroll_->setWidget(sample_);
        sampleScroll_->setWidgetResizable(true);
        sampleScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        sampleScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        sampleScroll_->setBackgroundRole(QPalette::Window);
        boxLayout->addWidget(sampleScroll_);
        body()->addWidget(box);

        actions_ = new QLabel;
        actions_->setObjectName(QStringLiteral("connect.actions"));
        actions_->setWordWrap(true);
        makeSecondary(actions_);
        body()->addWidget(actions_);

        // The example names the cursor "AI 1": until a role of that name exists the API
        // refuses it, which a first try must not meet unwarned.
        needsCursor_ = new QLabel;
        needsCursor_->setObjectName(QStringLiteral("connect.needsCursor"));
        needsCursor_->setWordWrap(true);
        makeSecondary(needsCursor_);
        body()->addWidget(needsCursor_);

        failure_ = new QLabel;
        failure_->setObjectName(QStringLiteral("connect.renewFailed"));
        failure_->setWordWrap(true);
        failure_->hide();
        body()->addWidget(failure_);

        copy_ = new QPushButton;
        copy_->setObjectName(QStringLiteral("connect.copy"));
        copy_->setAutoDefault(false);
        renew_ = new QPushButton;
        renew_->setObjectName(QStringLiteral("connect.renew"));
        renew_->setAutoDefault(false);
        buttonRow()->insertWidget(0, copy_);
        buttonRow()->insertWidget(1, renew_);
        done_ = addButton(QString(), QStringLiteral("connect.done"), true);

        connect(copy_, &QPushButton::clicked, this, [this] { copyExample(); });
        connect(renew_, &QPushButton::clicked, this, [this] { renewKey(); });
        connect(done_, &QPushButton::clicked, this, &QDialog::accept);
        // A language chosen while the sheet shows applies to it at once.
        connect(&store_, &AppStore::preferencesChanged, this, [this] { fill(); });
        fill();
    }

private:
    void fill() {
        syncLanguage(store_);
        icon_->setPixmap(symbolPixmap(QStringLiteral("network"), 16, palette().text().color(),
                                      devicePixelRatioF()));
        title_->setText(loc(QStringLiteral("AI 프로그램 연결")));
        intro_->setText(loc(QStringLiteral("이 컴퓨터 안에서만 열리는 주소입니다. 열쇠는 파일로 "
                                           "보관되고 화면에는 나오지 않습니다.")));
        sample_->setText(connectExample(connectKeyPath()));
        fitToSample();
        actions_->setText(
            loc(QStringLiteral("동작: to(이동) · click · scroll · text · key · "
                               "shortcut · peek. 목록은 GET /v1/cursors, /v1/displays")));
        needsCursor_->setText(
            loc(QStringLiteral("예시는 ‘AI 1’ 자동화 커서에게 보내요. 그 이름의 AI 커서를 "
                               "추가하기 전에는 unknownCursor로 거절돼요.")));
        needsCursor_->setVisible(!exampleCursorExists());
        failure_->setText(loc(QStringLiteral("열쇠를 만들지 못했어요.")));
        copy_->setText(loc(copied_ ? QStringLiteral("복사됨") : QStringLiteral("예시 복사")));
        renew_->setText(loc(QStringLiteral("열쇠 새로 만들기")));
        done_->setText(loc(QStringLiteral("완료")));
    }

    // As wide as the example's longest line needs, within the screen.
    void fitToSample() {
        const QFontMetrics fm(sample_->font());
        int longest = 0;
        for (const QString& line : sample_->text().split(QLatin1Char('\n')))
            longest = qMax(longest, fm.horizontalAdvance(line));
        const int scrollBar = sampleScroll_->horizontalScrollBar()->sizeHint().height();
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
        const int room =
            screen ? screen->availableGeometry().width() - 2 * kScreenMargin : kLeastWidth;
        // The body's and the box's margins on both sides, and a pixel of slack for rounding.
        const int wanted = longest + 2 * (20 + 6 + 2) + 1;
        const int width = qBound(kLeastWidth, wanted, qMax(kLeastWidth, room));
        setFixedWidth(width);
        const bool scrolls = wanted > width;
        sampleScroll_->setFixedHeight(sample_->sizeHint().height() + (scrolls ? scrollBar : 0));
    }

    bool exampleCursorExists() const {
        const auto& roles = store_.preferences().autoRolesRaw;
        return roles && std::any_of(roles->begin(), roles->end(), [](const AutoRole& r) {
                   return r.name == QLatin1String(kExampleCursor);
               });
    }

    void copyExample() {
        // Made anew: the key file's place is read now, not when the sheet opened.
        const QString sample = connectExample(connectKeyPath());
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(sample);
        sample_->setText(sample);
        copied_ = true;
        fill();
    }

    void renewKey() {
        AppDelegate* delegate = AppDelegate::shared();
        if (!delegate) return;
        // The server keeps its key unless the new one reached the file, so a command that
        // was copied before keeps working when the renewal fails.
        const bool renewed = delegate->agentServer().renewToken();
        failure_->setVisible(!renewed);
        adjustSize();
    }

    AppStore& store_;
    bool copied_ = false;
    QLabel* icon_;
    QLabel* title_;
    QLabel* intro_;
    QLabel* sample_;
    QScrollArea* sampleScroll_;
    QLabel* actions_;
    QLabel* needsCursor_;
    QLabel* failure_;
    QPushButton* copy_;
    QPushButton* renew_;
    QPushButton* done_;
};

} // namespace

QString connectKeyPath() {
    if (AppDelegate* delegate = AppDelegate::shared()) return delegate->agentServer().keyPath();
    return Config::dir() + QLatin1Char('/') + AgentServer::kKeyFileName;
}

QString connectExample(const QString& keyPath) {
    return QStringLiteral("curl -s -X POST http://127.0.0.1:") + QString::number(kExamplePort) +
           QStringLiteral("/v1/act \\\n  -H \"Authorization: Bearer $(cat ") +
           singleQuoted(keyPath) + QStringLiteral(")\" \\\n  -d '{\"cursor\":\"") +
           QLatin1String(kExampleCursor) + QStringLiteral("\",\"t\":\"to\",\"x\":400,\"y\":300}'");
}

SheetBase* openConnectSheet(AppStore& store, QWidget* parent) {
    auto* sheet = new ConnectSheet(store, parent);
    sheet->open();
    return sheet;
}

} // namespace lark::ui
