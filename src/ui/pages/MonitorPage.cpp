#include "ui/pages/MonitorPage.h"

#include <cmath>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "engine/Screens.h"
#include "platform/Clock.h"
#include "ui/Kit.h"
#include "ui/pages/MonitorMap.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/Texts.h"
#include "ui/Theme.h"
#include "ui/WidgetTicker.h"

namespace lark::ui {

namespace {

const QColor kPurple(175, 82, 222);
const QColor kPink(255, 45, 85);
const QColor kBlue(0, 122, 255);
const QColor kOrange(255, 149, 0);

QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}

// A one-line text that gives way to its neighbours and ends in an ellipsis when cut.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text) : full_(text) { setText(text); }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override {
        return {fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2,
                QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// A filled circle of the cursor's colour.
class Dot : public QWidget {
public:
    explicit Dot(const QColor& color) : color_(color) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(rect());
    }

private:
    QColor color_;
};

// The sample of an outline colour in the legend.
class Swatch : public QWidget {
public:
    explicit Swatch(const QColor& color) : color_(color) { setFixedSize(14, 9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(color_, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 2, 2);
    }

private:
    QColor color_;
};

// A row's value: a long window title is cut rather than widening the page.
QLabel* valueLabel(const QString& text, const QString& name) {
    auto* l = new ElidedLabel(text);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QWidget* legendItem(QWidget* mark, const QString& text, const QString& name) {
    auto* w = new QWidget;
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    h->addWidget(mark);
    auto* l = new QLabel(text);
    l->setObjectName(name);
    makeSecondary(l);
    h->addWidget(l);
    return w;
}

QString timeText(double at) {
    const bool english = AppText::languageCode() == QLatin1String("en");
    const QLocale locale(english ? QLocale::English : QLocale::Korean,
                         english ? QLocale::UnitedStates : QLocale::SouthKorea);
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(std::llround(at * 1000));
    return locale.toString(t.toLocalTime(),
                           english ? QStringLiteral("h:mm:ss AP") : QStringLiteral("AP h:mm:ss"));
}

} // namespace

MonitorPage::MonitorPage(AppStore& store, Source source, QWidget* parent)
    : QWidget(parent), store_(store),
      source_(source ? std::move(source) : Source(&monitorSnapshot)),
      ticker_(new WidgetTicker(this)) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kBodyPx));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto* form = new FormPage;
    form->setObjectName(QStringLiteral("monitor.form"));
    v->addWidget(form);

    mapSection_ = form->addSection(QString());
    mapSection_->setObjectName(QStringLiteral("monitor.layout"));
    auto* mapHolder = new QWidget;
    auto* mh = new QVBoxLayout(mapHolder);
    mh->setContentsMargins(0, 6, 0, 6);
    map_ = new MonitorMap(store_);
    map_->setObjectName(QStringLiteral("monitor.map"));
    mh->addWidget(map_);
    mapSection_->addRow(mapHolder);
    connect(map_, &MonitorMap::displayClicked, this, &MonitorPage::select);
    legend_ = new QWidget;
    legend_->setObjectName(QStringLiteral("monitor.legend"));
    mapSection_->addRow(legend_);

    auto* holder = new QWidget;
    bodyHolder_ = new QVBoxLayout(holder);
    bodyHolder_->setContentsMargins(0, 0, 0, 0);
    form->addWidget(holder);

    connect(&store_, &AppStore::preferencesChanged, this, [this] {
        syncLanguage(store_);
        rebuild();
    });
    rebuild();
}

MonitorPage::~MonitorPage() = default;

void MonitorPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (ticker_->active()) return;
    refresh();
    ticker_->start(kRefreshSeconds, [this] { refresh(); });
}

void MonitorPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_->stop();
}

void MonitorPage::refresh() {
    snap_ = source_();
    ++refreshes_;
    rebuild();
}

void MonitorPage::select(const QString& id) {
    selected_ = id;
    rebuild();
}

QString MonitorPage::windowText(const MonitorSnapshot::Win& w) {
    QString text = w.app;
    if (!w.title.isEmpty()) text += QStringLiteral(" · ") + w.title;
    return text + QStringLiteral(" · ") + w.display;
}

QString MonitorPage::ago(std::optional<double> at, double now) {
    if (!at) return {};
    const double seconds = std::trunc(now - *at);
    if (!(seconds > 1)) return loc("방금"); // also a time ahead of the clock
    if (seconds < 60) return LF(QStringLiteral("{0}초 전"), static_cast<qint64>(seconds));
    return LF(QStringLiteral("{0}분 전"), static_cast<qint64>(seconds / 60));
}

const MonitorSnapshot::Display* MonitorPage::chosenDisplay(const MonitorSnapshot& snap,
                                                           const std::optional<QString>& selected) {
    if (selected)
        for (const auto& d : snap.displays)
            if (d.id == *selected) return &d;
    for (const auto& d : snap.displays)
        if (d.main) return &d;
    return nullptr;
}

QString MonitorPage::displayLabel(const MonitorSnapshot& snap, Point p) {
    for (const auto& d : snap.displays)
        if (d.rect.contains(p)) return d.label;
    return {};
}

void MonitorPage::rebuild() {
    syncLanguage(store_);
    mapSection_->setHeader(loc("디스플레이 배치"));
    map_->setSnapshot(snap_);
    map_->setSelected(selected_);

    delete legend_->layout();
    qDeleteAll(legend_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    auto* lh = new QHBoxLayout(legend_);
    lh->setContentsMargins(0, 2, 0, 4);
    lh->setSpacing(14);
    lh->addStretch(1);
    lh->addWidget(
        legendItem(new Swatch(kPurple), loc("AI 작업 창"), QStringLiteral("monitor.legend.agent")));
    lh->addWidget(legendItem(new Swatch(kPink), loc("내 커서가 누른 창"),
                             QStringLiteral("monitor.legend.mine")));
    auto* arrow = new QLabel;
    arrow->setPixmap(
        symbolPixmap(QStringLiteral("cursorarrow"), 11, secondaryColor(), devicePixelRatioF()));
    lh->addWidget(legendItem(arrow, loc("실제 커서"), QStringLiteral("monitor.legend.pointer")));
    lh->addStretch(1);

    // Sections below the map are made afresh from each snapshot.
    // Nothing inside the old sections calls here, so they can go at once (names stay unique).
    delete body_;
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("monitor.body"));
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    buildPointerSection(v);
    buildDisplaySection(v);
    buildAutosSection(v);
    buildMineSection(v);
    buildLogSection(v);
    bodyHolder_->addWidget(body_);
}

void MonitorPage::buildPointerSection(QVBoxLayout* into) {
    auto* s = new FormSection(loc("실제 커서"));
    s->setObjectName(QStringLiteral("monitor.pointer"));
    const QString none = loc("없음");

    auto* owner = valueLabel(AppText::localized(snap_.owner), QStringLiteral("monitor.owner"));
    owner->setFont(uiFont(kBodyPx, QFont::DemiBold));
    QColor ownerColor = secondaryColor();
    if (snap_.owner == QLatin1String(MonitorSnapshot::kOwnerAI)) ownerColor = kPurple;
    if (snap_.owner == QLatin1String(MonitorSnapshot::kOwnerHuman)) ownerColor = kBlue;
    QPalette pal = owner->palette();
    pal.setColor(QPalette::WindowText, ownerColor);
    owner->setPalette(pal);
    s->addRow(loc("지금 쓰는 쪽"), owner);

    const Point p = snap_.realCursor;
    auto whole = [](double v) {
        return std::isfinite(v) ? QString::number(static_cast<long long>(std::trunc(v)))
                                : QStringLiteral("0");
    };
    s->addRow(loc("위치"), valueLabel(whole(p.x) + QStringLiteral(", ") + whole(p.y) +
                                          QStringLiteral(" · ") + displayLabel(snap_, p),
                                      QStringLiteral("monitor.position")));
    s->addRow(loc("AI 프로그램"),
              valueLabel(snap_.agentName.value_or(none), QStringLiteral("monitor.agentName")));
    s->addRow(loc("AI 작업 창"),
              valueLabel(snap_.agentWindow ? windowText(*snap_.agentWindow) : none,
                         QStringLiteral("monitor.agentWindow")));
    const QString last = snap_.agentLast ? *snap_.agentLast + QStringLiteral(" · ") +
                                               ago(snap_.agentAt, platform::clock().now())
                                         : none;
    s->addRow(loc("마지막 동작"), valueLabel(last, QStringLiteral("monitor.agentLast")));
    s->addRow(loc("허락"),
              valueLabel(AppText::localized(snap_.gate), QStringLiteral("monitor.gate")));
    if (snap_.titlesHidden) {
        auto* note = s->addNote(loc("창 제목까지 보려면 화면 기록 권한이 필요해요."));
        note->setObjectName(QStringLiteral("monitor.titlesNote"));
    }
    into->addWidget(s);
}

void MonitorPage::buildDisplaySection(QVBoxLayout* into) {
    const MonitorSnapshot::Display* d = chosenDisplay(snap_, selected_);
    if (!d) return;
    auto* s = new FormSection(LF(QStringLiteral("모니터 · {0}"), d->label));
    s->setObjectName(QStringLiteral("monitor.display"));
    s->addRow(loc("해상도"), valueLabel(d->pixels, QStringLiteral("monitor.display.pixels")));
    const bool agentHere = snap_.agentWindow && snap_.agentWindow->display == d->label;
    s->addRow(loc("AI"), valueLabel(agentHere ? windowText(*snap_.agentWindow)
                                              : loc("이 모니터에선 작업 안 함"),
                                    QStringLiteral("monitor.display.agent")));
    QStringList names;
    for (const auto& m : snap_.mine) {
        // The live list, as the cursor may have crossed to a display plugged in since.
        for (const Screens::Display& live : Screens::displays()) {
            if (!live.bounds.contains(m.pos)) continue;
            if (live.uuid == d->id) names << m.name;
            break;
        }
    }
    s->addRow(loc("이 모니터의 내 커서"),
              valueLabel(names.isEmpty() ? loc("없음") : names.join(QStringLiteral(", ")),
                         QStringLiteral("monitor.display.mine")));
    into->addWidget(s);
}

namespace {

QWidget* cursorRow(AppStore& store, const MonitorSnapshot::Mine& m, const QString& rank,
                   const QString& windowText, const QString& name, bool bold) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(10);
    h->addWidget(new SkinArt(store.skin(m.skinID), 26));
    h->addWidget(new Dot(m.color));
    auto* label = new QLabel(m.name);
    label->setObjectName(name + QStringLiteral(".name"));
    label->setFont(uiFont(kBodyPx, bold ? QFont::DemiBold : QFont::Normal));
    h->addWidget(label);
    if (!rank.isNull()) {
        auto* r = new QLabel(rank);
        r->setObjectName(name + QStringLiteral(".rank"));
        makeSecondary(r);
        h->addWidget(r);
    }
    auto* target = new ElidedLabel(windowText);
    target->setObjectName(name + QStringLiteral(".window"));
    target->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    makeSecondary(target, kBodyPx);
    h->addWidget(target, 1);
    return row;
}

} // namespace

void MonitorPage::buildAutosSection(QVBoxLayout* into) {
    if (snap_.autos.empty()) return;
    auto* s =
        new FormSection(snap_.autoPaused ? loc("자동화 커서 · 전체 정지") : loc("자동화 커서"));
    s->setObjectName(QStringLiteral("monitor.autos"));
    int i = 0;
    for (const auto& a : snap_.autos) {
        const auto rank = snap_.autoRanks.find(a.id);
        s->addRow(cursorRow(store_, a,
                            rank != snap_.autoRanks.end() ? AppText::localized(rank->second)
                                                          : QStringLiteral(""),
                            a.target ? windowText(*a.target) : loc("대기 중"),
                            QStringLiteral("monitor.auto.") + QString::number(i++), false));
    }
    into->addWidget(s);
}

void MonitorPage::buildMineSection(QVBoxLayout* into) {
    auto* s = new FormSection(snap_.summoned ? loc("내 커서 · 부른 중") : loc("내 커서"));
    s->setObjectName(QStringLiteral("monitor.mine"));
    int i = 0;
    for (const auto& m : snap_.mine)
        s->addRow(cursorRow(store_, m, QString(),
                            m.target ? windowText(*m.target) : loc("누른 창 없음"),
                            QStringLiteral("monitor.mine.") + QString::number(i++), m.active));
    into->addWidget(s);
}

void MonitorPage::buildLogSection(QVBoxLayout* into) {
    auto* s = new FormSection(loc("최근 AI 활동"));
    s->setObjectName(QStringLiteral("monitor.log"));
    if (snap_.log.empty()) {
        auto* empty = new QLabel(loc("아직 기록이 없어요."));
        empty->setObjectName(QStringLiteral("monitor.log.empty"));
        makeSecondary(empty, kBodyPx);
        s->addRow(empty);
    }
    for (const auto& line : snap_.log) {
        const QString name = QStringLiteral("monitor.log.") + QString::number(line.id);
        auto* row = new QWidget;
        row->setObjectName(name);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 3, 0, 3);
        h->setSpacing(8);
        auto* time = new QLabel(timeText(line.at));
        time->setObjectName(name + QStringLiteral(".time"));
        makeSecondary(time, 12);
        h->addWidget(time);
        auto* text = new ElidedLabel(line.text);
        text->setObjectName(name + QStringLiteral(".text"));
        text->setFont(uiFont(12));
        h->addWidget(text, 1);
        if (line.blocked) {
            auto* blocked = new CapsuleLabel(loc("막힘"));
            blocked->setObjectName(name + QStringLiteral(".blocked"));
            blocked->setColor(kOrange);
            h->addWidget(blocked);
        }
        s->addRow(row);
    }
    into->addWidget(s);
}

} // namespace lark::ui
