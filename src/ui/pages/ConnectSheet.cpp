#include "ui/pages/ConnectSheet.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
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
        setFixedWidth(520);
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
        sample_->setWordWrap(true);
        QFont mono = monoFont(kSecondaryPx);
        sample_->setFont(mono);
        boxLayout->addWidget(sample_);
        body()->addWidget(box);

        actions_ = new QLabel;
        actions_->setObjectName(QStringLiteral("connect.actions"));
        actions_->setWordWrap(true);
        makeSecondary(actions_);
        body()->addWidget(actions_);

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
        actions_->setText(
            loc(QStringLiteral("동작: to(이동) · click · scroll · text · key · "
                               "shortcut · peek. 목록은 GET /v1/cursors, /v1/displays")));
        failure_->setText(loc(QStringLiteral("열쇠를 만들지 못했어요.")));
        copy_->setText(loc(copied_ ? QStringLiteral("복사됨") : QStringLiteral("예시 복사")));
        renew_->setText(loc(QStringLiteral("열쇠 새로 만들기")));
        done_->setText(loc(QStringLiteral("완료")));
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
    QLabel* actions_;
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
           singleQuoted(keyPath) +
           QStringLiteral(")\" \\\n  -d '{\"cursor\":\"AI 1\",\"t\":\"to\",\"x\":400,\"y\":300}'");
}

SheetBase* openConnectSheet(AppStore& store, QWidget* parent) {
    auto* sheet = new ConnectSheet(store, parent);
    sheet->open();
    return sheet;
}

} // namespace lark::ui
