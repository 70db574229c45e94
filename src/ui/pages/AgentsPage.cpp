#include "ui/pages/AgentsPage.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/AppDelegate.h"
#include "core/AppStore.h"
#include "engine/AppText.h"
#include "platform/Clock.h"
#include "remote/AutoDesk.h"
#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/pages/ConnectSheet.h"
#include "ui/pages/DestructiveButton.h"
#include "ui/pages/RoleEditor.h"
#include "ui/SkinArt.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {
namespace {

QString loc(const QString& key) {
    return AppText::localized(key);
}

QColor rankColor(AutoRole::Rank rank) {
    switch (rank) {
    case AutoRole::Rank::lead:
        return QColor(0xaf, 0x52, 0xde); // purple
    case AutoRole::Rank::assist:
        return QColor(0x00, 0x7a, 0xff); // blue
    case AutoRole::Rank::watch:
        break;
    }
    return QColor(0x8e, 0x8e, 0x93); // gray
}

// The rank word in white on a capsule of the rank's colour.
class RankBadge : public QLabel {
public:
    RankBadge(const QString& text, const QColor& color) : QLabel(text), color_(color) {
        setFont(uiFont(10, QFont::DemiBold));
        setAlignment(Qt::AlignCenter);
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text()) + 12, fm.height() + 2};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        const QRectF r(rect());
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor color_;
};

// One line that ends in an ellipsis where it does not fit; text() keeps the whole line.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
};

std::vector<AutoRole> rolesOf(const AppStore& store) {
    return store.preferences().autoRolesRaw.value_or(std::vector<AutoRole>{});
}

void writeRoles(AppStore& store, const std::vector<AutoRole>& roles) {
    Preferences p = store.preferences();
    p.autoRolesRaw = roles;
    store.setPreferences(p);
}

} // namespace

AgentsPage::AgentsPage(AppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), ticker_(new WidgetTicker(this)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kBodyPx));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormPage;
    form->setObjectName(QStringLiteral("agents.form"));
    v->addWidget(form);

    auto section = [&](const char* header) {
        auto* s = form->addSection();
        texts_.add(s, header);
        return s;
    };
    auto button = [&](const char* label, const char* name) {
        return makeButton(texts_, label, name);
    };

    // 1. The roles, then add and the connection help.
    auto* cursors = section("자동화 커서");
    auto* listRow = new QWidget;
    listRow->setObjectName(QStringLiteral("agents.list"));
    auto* list = new QVBoxLayout(listRow);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    rolesBox_ = new QWidget;
    rolesBox_->setObjectName(QStringLiteral("agents.roles"));
    rolesLayout_ = new QVBoxLayout(rolesBox_);
    rolesLayout_->setContentsMargins(0, 0, 0, 0);
    rolesLayout_->setSpacing(0);
    list->addWidget(rolesBox_);
    auto* addRow = new QWidget;
    auto* addLine = new QHBoxLayout(addRow);
    addLine->setContentsMargins(0, 6, 0, 6);
    add_ = button("자동화 커서 추가", "agents.add");
    connectButton_ = button("연결 방법…", "agents.connect");
    addLine->addWidget(add_);
    addLine->addStretch(1);
    addLine->addWidget(connectButton_);
    list->addWidget(addRow);
    cursors->addRow(listRow);
    texts_.add(cursors->addNote(QString()),
               QStringLiteral("AI에게 맡길 커서를 여러 개 두고 지위와 권한을 따로 "
                              "정합니다. 실제 커서와 내 커서는 그대로 둡니다."));

    // 2. Now.
    auto* now = section("지금 상태");
    connection_ = new QLabel;
    connection_->setObjectName(QStringLiteral("agents.connection"));
    texts_.add(now->addRow(QString(), connection_)->label(), QStringLiteral("AI 프로그램"));
    // Only the log would say it otherwise: on a shared computer another user's copy may hold
    // the fixed port.
    serverFailure_ = new QLabel;
    serverFailure_->setObjectName(QStringLiteral("agents.serverFailure"));
    serverFailure_->setTextFormat(Qt::PlainText);
    serverFailure_->setWordWrap(true);
    serverFailure_->setVisible(false);
    now->addRow(serverFailure_);
    auto* stopRow = new QWidget;
    auto* stopLine = new QHBoxLayout(stopRow);
    stopLine->setContentsMargins(0, 4, 0, 4);
    stopState_ = new QLabel;
    stopState_->setObjectName(QStringLiteral("agents.stopState"));
    auto* keys = new KeyCaps(QStringLiteral("Ctrl+Alt+."));
    keys->setObjectName(QStringLiteral("agents.stopKeys"));
    stop_ = new QPushButton;
    stop_->setObjectName(QStringLiteral("agents.stop"));
    stop_->setAutoDefault(false);
    stopLine->addWidget(stopState_);
    stopLine->addStretch(1);
    stopLine->addWidget(keys);
    stopLine->addWidget(stop_);
    now->addRow(stopRow);

    // 3. and 4. The desk's rules.
    auto* people = section("사람 우선");
    humanWindow_ = new Picker;
    humanWindow_->setObjectName(QStringLiteral("agents.humanWindow"));
    texts_.add(people->addRow(QString(), humanWindow_)->label(), QStringLiteral("사람이 쓰는 창"));
    auto* apps = section("앱 접근");
    aiPolicy_ = new Picker;
    aiPolicy_->setObjectName(QStringLiteral("agents.aiPolicy"));
    texts_.add(apps->addRow(QString(), aiPolicy_)->label(), QStringLiteral("접근 방식"));
    texts_.add(
        apps->addNote(QString()),
        QStringLiteral(
            "암호 관리자와 키 저장소(KeePassXC, Bitwarden, 1Password, Seahorse, KWallet 등), "
            "설정 앱(GNOME 설정, KDE 시스템 설정), 인증 창(polkit, pinentry)은 커서에 직접 "
            "허용하기 전까지 막습니다."));

    connect(add_, &QPushButton::clicked, this, &AgentsPage::add);
    connect(connectButton_, &QPushButton::clicked, this, [this] {
        if (connect_) return;
        connect_ = openConnectSheet(store_, this);
        // Closed is gone for the page, even before the sheet itself is deleted.
        if (connect_) connect(connect_, &QDialog::finished, this, [this] { connect_ = nullptr; });
    });
    connect(stop_, &QPushButton::clicked, this, &AgentsPage::toggleStop);
    // Writes read the preferences as they are now and change only what the user changed.
    connect(humanWindow_, &Picker::picked, this, [this](const QString& value) {
        Preferences p = store_.preferences();
        p.humanWindow = value;
        store_.setPreferences(p);
    });
    connect(aiPolicy_, &Picker::picked, this, [this](const QString& value) {
        Preferences p = store_.preferences();
        p.aiPolicy = value;
        store_.setPreferences(p);
    });
    connect(&store_, &AppStore::preferencesChanged, this, &AgentsPage::fill);
    // The popover and the menu stop the desk too; the page follows them at once.
    connect(&store_, &AppStore::agentStatusChanged, this, &AgentsPage::reread);

    fill();
    reread();
    ticker_->start(1.0, [this] { reread(); });
}

QString AgentsPage::summary(const AutoRole& role) {
    if (role.rank == AutoRole::Rank::watch) return loc(QStringLiteral("보기만"));
    QStringList can;
    if (role.canClick) can << loc(QStringLiteral("클릭"));
    if (role.canType) can << loc(QStringLiteral("입력"));
    if (role.canScroll) can << loc(QStringLiteral("스크롤"));
    const QString permissions =
        can.isEmpty() ? loc(QStringLiteral("권한 없음")) : can.join(QStringLiteral("·"));
    const QString apps =
        role.apps.isEmpty() ? loc(QStringLiteral("모든 앱")) : role.apps.join(QStringLiteral(", "));
    return permissions + QStringLiteral(" · ") + apps;
}

bool AgentsPage::connected(std::optional<double> lastClient, double now) {
    return lastClient && now - *lastClient < kConnectedSeconds;
}

AutoRole AgentsPage::newRole(const std::vector<AutoRole>& roles,
                             const std::function<QString()>& drawId) {
    auto named = [&](const QString& name) {
        return std::any_of(roles.begin(), roles.end(),
                           [&](const AutoRole& r) { return r.name == name; });
    };
    int n = 1;
    for (int candidate = 1; candidate <= 9; ++candidate) {
        if (!named(QStringLiteral("AI %1").arg(candidate))) {
            n = candidate;
            break;
        }
    }
    AutoRole role;
    // A second role under one id would share one cursor and be edited and removed together.
    do {
        role.id = drawId();
    } while (std::any_of(roles.begin(), roles.end(),
                         [&](const AutoRole& r) { return r.id == role.id; }));
    role.name = QStringLiteral("AI %1").arg(n);
    role.rank = roles.empty() ? AutoRole::Rank::lead : AutoRole::Rank::assist;
    role.canClick = role.canType = role.canScroll = true;
    role.display.reset();
    role.apps.clear();
    role.skinID = n + 20;
    role.colorIndex = n;
    return role;
}

void AgentsPage::add() {
    std::vector<AutoRole> roles = rolesOf(store_);
    if (static_cast<int>(roles.size()) >= kMaxRoles) return;
    roles.push_back(newRole(roles));
    writeRoles(store_, roles);
}

void AgentsPage::edit(const QString& roleId) {
    if (editor_) return;
    for (const AutoRole& role : rolesOf(store_)) {
        if (role.id != roleId) continue;
        auto* sheet = new RoleEditorSheet(store_, role, this);
        connect(sheet, &RoleEditorSheet::saved, this, &AgentsPage::save);
        connect(sheet, &RoleEditorSheet::removed, this, [this, roleId] { remove(roleId); });
        connect(sheet, &QDialog::finished, this, [this] { editor_ = nullptr; });
        editor_ = sheet;
        sheet->open();
        return;
    }
}

void AgentsPage::save(const AutoRole& edited) {
    std::vector<AutoRole> roles = rolesOf(store_);
    for (AutoRole& role : roles) {
        if (role.id == edited.id) {
            role = edited;
            writeRoles(store_, roles);
            return;
        }
    }
    // Removed while the editor showed: nothing to save it over.
}

void AgentsPage::remove(const QString& roleId) {
    std::vector<AutoRole> roles = rolesOf(store_);
    std::erase_if(roles, [&](const AutoRole& r) { return r.id == roleId; });
    writeRoles(store_, roles);
}

void AgentsPage::fill() {
    syncLanguage(store_);
    texts_.apply();
    const Preferences& p = store_.preferences();
    humanWindow_->setChoices({{loc(QStringLiteral("기다리기")), QStringLiteral("기다리기")},
                              {loc(QStringLiteral("확인 받기")), QStringLiteral("확인 받기")}});
    humanWindow_->setCurrentValue(p.humanWindow);
    aiPolicy_->setChoices(
        {{loc(QStringLiteral("금지 앱만 막기")), QStringLiteral("금지 앱만 막기")},
         {loc(QStringLiteral("허용 앱만 쓰기")), QStringLiteral("허용 앱만 쓰기")}});
    aiPolicy_->setCurrentValue(p.aiPolicy);
    fillRoles();
    showStatus();
}

void AgentsPage::fillRoles() {
    while (QLayoutItem* item = rolesLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once, so nothing finds the old rows; deleted once idle, as the
            // fill may run inside a signal of something in them.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const std::vector<AutoRole> roles = rolesOf(store_);
    int index = 0;
    for (const AutoRole& role : roles) {
        const QString name = QStringLiteral("agents.role.") + QString::number(index);
        auto* row = new QWidget;
        row->setObjectName(name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 6, 0, 6);
        h->setSpacing(10);
        auto* art = new SkinArt(store_.skin(role.skinID), 32);
        art->setObjectName(name + QStringLiteral(".art"));
        h->addWidget(art, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        auto* title = new QLabel(role.name);
        title->setObjectName(name + QStringLiteral(".name"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(uiFont(kBodyPx, QFont::Medium));
        top->addWidget(title);
        auto* badge = new RankBadge(loc(AutoRole::rankLabel(role.rank)), rankColor(role.rank));
        badge->setObjectName(name + QStringLiteral(".rank"));
        top->addWidget(badge, 0, Qt::AlignVCenter);
        top->addStretch(1);
        texts->addLayout(top);
        auto* line = new OneLineLabel(summary(role));
        line->setObjectName(name + QStringLiteral(".summary"));
        line->setTextFormat(Qt::PlainText);
        makeSecondary(line);
        texts->addWidget(line);
        h->addLayout(texts, 1);
        auto* edit = new QPushButton(loc(QStringLiteral("설정…")));
        edit->setObjectName(name + QStringLiteral(".edit"));
        edit->setAutoDefault(false);
        const QString id = role.id;
        connect(edit, &QPushButton::clicked, this, [this, id] { this->edit(id); });
        h->addWidget(edit, 0, Qt::AlignVCenter);
        if (index > 0) {
            rolesLayout_->addWidget(makeDivider(QPalette::Midlight));
        }
        rolesLayout_->addWidget(row);
        ++index;
    }
    if (!roles.empty()) {
        rolesLayout_->addWidget(makeDivider(QPalette::Midlight));
    }
    rolesBox_->setVisible(!roles.empty());
    add_->setEnabled(static_cast<int>(roles.size()) < kMaxRoles);
}

void AgentsPage::reread() {
    if (AppDelegate* delegate = AppDelegate::shared()) {
        paused_ = delegate->desk().paused;
        lastClient_ = delegate->agentServer().lastClientAt();
        listenFailure_ = delegate->agentServer().listenFailure();
    }
    showStatus();
}

void AgentsPage::showStatus() {
    connection_->setText(loc(connected(lastClient_, platform::clock().now())
                                 ? QStringLiteral("연결됨")
                                 : QStringLiteral("연결 전")));
    serverFailure_->setVisible(listenFailure_.has_value());
    if (listenFailure_)
        serverFailure_->setText(
            LF(QStringLiteral("AI 프로그램이 연결할 수 없어요. {0}"), listenFailure_->text()));
    stopState_->setText(
        loc(paused_ ? QStringLiteral("전체 정지 중") : QStringLiteral("전체 정지")));
    stop_->setText(loc(paused_ ? QStringLiteral("다시 시작") : QStringLiteral("정지")));
    makeDestructive(stop_, !paused_);
}

void AgentsPage::toggleStop() {
    if (!AppDelegate::shared()) return;
    // Through the store, so the status line of the popover and the menus says the same.
    store_.toggleAgent();
    reread();
}

} // namespace lark::ui
