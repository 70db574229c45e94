#include "ui/pages/MonitorPage.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <QDateTime>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTimer>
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

QString loc(const char* key) {
    return AppText::localized(QString::fromUtf8(key));
}

// A one-line text that gives way to its neighbours and ends in an ellipsis when cut.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text) : full_(text) { setText(text); }
    void setFullText(const QString& text) {
        if (text == full_) return;
        full_ = text;
        setText(full_);
        updateGeometry();
        // Cut once the layout has given the new text its width: no resize may come.
        QTimer::singleShot(0, this, [this] { elide(); });
    }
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
        elide();
    }

private:
    void elide() {
        const QString cut = fontMetrics().elidedText(full_, Qt::ElideRight, width());
        if (cut != text()) setText(cut);
    }

    QString full_;
};

// A filled circle of the cursor's colour.
class Dot : public QWidget {
public:
    explicit Dot(const QColor& color) : color_(color) { setFixedSize(7, 7); }
    void setColor(const QColor& color) {
        if (color == color_) return;
        color_ = color;
        update();
    }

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
ElidedLabel* valueLabel(const QString& text, const QString& name) {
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

// The rows of a list, one per key, kept across snapshots: the row of a key that comes again
// is refilled where it stands (a tooltip or a selection on it stays), a new key gets a new
// row and the row of a key that went is deleted.
class RowStack : public QWidget {
public:
    using Make = std::function<QWidget*(int)>;
    using Fill = std::function<void(QWidget*, int)>;

    RowStack() {
        v_ = new QVBoxLayout(this);
        v_->setContentsMargins(0, 0, 0, 0);
        v_->setSpacing(0);
    }

    void sync(const QStringList& keys, const Make& make, const Fill& fill) {
        QHash<QString, QWidget*> kept;
        QList<QWidget*> order;
        for (int i = 0; i < keys.size(); ++i) {
            QString key = keys[i];
            if (kept.contains(key)) key += QStringLiteral("#%1").arg(i); // keys are unique
            QWidget* row = rows_.take(key);
            if (!row) {
                row = make(i);
                row->setMinimumHeight(32);
            }
            fill(row, i);
            kept.insert(key, row);
            order << row;
        }
        qDeleteAll(rows_);
        rows_ = kept;
        if (order == order_) return;
        order_ = order;
        while (QLayoutItem* item = v_->takeAt(0))
            delete item;
        while (lines_.size() > std::max<qsizetype>(order.size() - 1, 0))
            delete lines_.takeLast();
        while (lines_.size() < order.size() - 1)
            lines_ << makeDivider(QPalette::Midlight, this);
        for (int i = 0; i < order.size(); ++i) {
            if (i > 0) {
                v_->addWidget(lines_[i - 1]);
                lines_[i - 1]->show();
            }
            v_->addWidget(order[i]);
            order[i]->show();
        }
    }

private:
    QVBoxLayout* v_;
    QHash<QString, QWidget*> rows_;
    QList<QWidget*> order_;
    QList<QFrame*> lines_;
};

// A cursor's row: its skin, its colour, its name, the automation's rank and the window it
// acts on.
class CursorRow : public QWidget {
public:
    CursorRow() {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(10);
        art_ = new SkinArt(Skin{}, 26);
        h->addWidget(art_);
        dot_ = new Dot(Qt::transparent);
        h->addWidget(dot_);
        name_ = new QLabel;
        h->addWidget(name_);
        rank_ = new QLabel;
        makeSecondary(rank_);
        h->addWidget(rank_);
        target_ = new ElidedLabel(QString());
        target_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        makeSecondary(target_, kBodyPx);
        h->addWidget(target_, 1);
    }
    // A null `rank` shows none.
    void set(AppStore& store, const MonitorSnapshot::Mine& m, const QString& rank,
             const QString& windowText, const QString& name, bool bold) {
        setObjectName(name);
        name_->setObjectName(name + QStringLiteral(".name"));
        rank_->setObjectName(name + QStringLiteral(".rank"));
        target_->setObjectName(name + QStringLiteral(".window"));
        if (skinID_ != m.skinID) {
            skinID_ = m.skinID;
            art_->setSkin(store.skin(m.skinID));
        }
        dot_->setColor(m.color);
        name_->setText(m.name);
        const QFont font = uiFont(kBodyPx, bold ? QFont::DemiBold : QFont::Normal);
        if (name_->font() != font) name_->setFont(font);
        rank_->setText(rank);
        rank_->setVisible(!rank.isNull());
        target_->setFullText(windowText);
    }

private:
    SkinArt* art_;
    Dot* dot_;
    QLabel* name_;
    QLabel* rank_;
    ElidedLabel* target_;
    std::optional<int64_t> skinID_;
};

// A line of the AI's recent activity: its time, its text and whether it was blocked. A line
// never changes once written, so its row is made with it and only renamed as lines arrive.
class LogRow : public QWidget {
public:
    explicit LogRow(const MonitorSnapshot::Activity& line) {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 3, 0, 3);
        h->setSpacing(8);
        time_ = new QLabel(timeText(line.at));
        makeSecondary(time_, 12);
        h->addWidget(time_);
        text_ = new ElidedLabel(line.text);
        text_->setFont(uiFont(12));
        h->addWidget(text_, 1);
        if (line.blocked) {
            blocked_ = new CapsuleLabel(loc("막힘"));
            blocked_->setColor(colours().warning);
            h->addWidget(blocked_);
        }
    }
    void setName(const QString& name) {
        setObjectName(name);
        time_->setObjectName(name + QStringLiteral(".time"));
        text_->setObjectName(name + QStringLiteral(".text"));
        if (blocked_) blocked_->setObjectName(name + QStringLiteral(".blocked"));
    }

private:
    QLabel* time_;
    ElidedLabel* text_;
    CapsuleLabel* blocked_ = nullptr;
};

} // namespace

// The widgets the sections are made of, made once per language.
struct MonitorPage::Parts {
    FormSection* pointer = nullptr;
    ElidedLabel* owner = nullptr;
    ElidedLabel* position = nullptr;
    ElidedLabel* agentName = nullptr;
    ElidedLabel* agentWindow = nullptr;
    ElidedLabel* agentLast = nullptr;
    ElidedLabel* gate = nullptr;
    QLabel* titlesNote = nullptr;
    FormSection* display = nullptr;
    ElidedLabel* pixels = nullptr;
    ElidedLabel* displayAgent = nullptr;
    ElidedLabel* displayMine = nullptr;
    FormSection* autos = nullptr;
    RowStack* autoRows = nullptr;
    FormSection* mine = nullptr;
    RowStack* mineRows = nullptr;
    FormSection* log = nullptr;
    RowStack* logRows = nullptr;
};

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

    connect(&store_, &AppStore::preferencesChanged, this, &MonitorPage::rebuild);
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
    fill();
}

void MonitorPage::select(const QString& id) {
    selected_ = id;
    fill();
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

void MonitorPage::buildLegend() {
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
}

void MonitorPage::rebuild() {
    syncLanguage(store_);
    mapSection_->setHeader(loc("디스플레이 배치"));
    buildLegend();

    // The sections hold the interface language's words: they are made afresh for a new one.
    // Nothing inside the old sections calls here, so they can go at once (names stay unique).
    delete body_;
    parts_ = std::make_unique<Parts>();
    Parts& p = *parts_;
    body_ = new QWidget;
    body_->setObjectName(QStringLiteral("monitor.body"));
    auto* v = new QVBoxLayout(body_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    p.pointer = new FormSection(loc("실제 커서"));
    p.pointer->setObjectName(QStringLiteral("monitor.pointer"));
    const auto value = [](FormSection* s, const char* label, const char* name) {
        auto* l = valueLabel(QString(), QString::fromLatin1(name));
        s->addRow(loc(label), l);
        return l;
    };
    p.owner = value(p.pointer, "지금 쓰는 쪽", "monitor.owner");
    p.owner->setFont(uiFont(kBodyPx, QFont::DemiBold));
    p.position = value(p.pointer, "위치", "monitor.position");
    p.agentName = value(p.pointer, "AI 프로그램", "monitor.agentName");
    p.agentWindow = value(p.pointer, "AI 작업 창", "monitor.agentWindow");
    p.agentLast = value(p.pointer, "마지막 동작", "monitor.agentLast");
    p.gate = value(p.pointer, "허락", "monitor.gate");
    p.titlesNote = p.pointer->addNote(loc("창 제목까지 보려면 화면 기록 권한이 필요해요."));
    p.titlesNote->setObjectName(QStringLiteral("monitor.titlesNote"));
    v->addWidget(p.pointer);

    p.display = new FormSection;
    p.display->setObjectName(QStringLiteral("monitor.display"));
    p.pixels = value(p.display, "해상도", "monitor.display.pixels");
    p.displayAgent = value(p.display, "AI", "monitor.display.agent");
    p.displayMine = value(p.display, "이 모니터의 내 커서", "monitor.display.mine");
    v->addWidget(p.display);

    const auto list = [v](FormSection*& section, RowStack*& rows, const char* name) {
        section = new FormSection;
        section->setObjectName(QString::fromLatin1(name));
        rows = new RowStack;
        section->addRow(rows);
        v->addWidget(section);
    };
    list(p.autos, p.autoRows, "monitor.autos");
    list(p.mine, p.mineRows, "monitor.mine");
    list(p.log, p.logRows, "monitor.log");
    p.log->setHeader(loc("최근 AI 활동"));
    bodyHolder_->addWidget(body_);
    fill();
}

void MonitorPage::fill() {
    map_->setSnapshot(snap_);
    map_->setSelected(selected_);
    fillPointer();
    fillDisplay();
    fillAutos();
    fillMine();
    fillLog();
}

void MonitorPage::fillPointer() {
    Parts& p = *parts_;
    const QString none = loc("없음");
    p.owner->setFullText(AppText::localized(snap_.owner));
    QColor ownerColor = secondaryColor();
    if (snap_.owner == QLatin1String(MonitorSnapshot::kOwnerAI)) ownerColor = colours().aiText;
    if (snap_.owner == QLatin1String(MonitorSnapshot::kOwnerHuman)) ownerColor = colours().link;
    if (p.owner->palette().color(QPalette::WindowText) != ownerColor) {
        QPalette pal = p.owner->palette();
        pal.setColor(QPalette::WindowText, ownerColor);
        p.owner->setPalette(pal);
    }
    const Point at = snap_.realCursor;
    auto whole = [](double v) {
        return std::isfinite(v) ? QString::number(static_cast<long long>(std::trunc(v)))
                                : QStringLiteral("0");
    };
    p.position->setFullText(whole(at.x) + QStringLiteral(", ") + whole(at.y) +
                            QStringLiteral(" · ") + displayLabel(snap_, at));
    p.agentName->setFullText(snap_.agentName.value_or(none));
    p.agentWindow->setFullText(snap_.agentWindow ? windowText(*snap_.agentWindow) : none);
    p.agentLast->setFullText(snap_.agentLast ? *snap_.agentLast + QStringLiteral(" · ") +
                                                   ago(snap_.agentAt, platform::clock().now())
                                             : none);
    p.gate->setFullText(AppText::localized(snap_.gate));
    p.pointer->setRowShown(p.titlesNote, snap_.titlesHidden);
}

void MonitorPage::fillDisplay() {
    Parts& p = *parts_;
    const MonitorSnapshot::Display* d = chosenDisplay(snap_, selected_);
    p.display->setVisible(d != nullptr);
    if (!d) return;
    p.display->setHeader(LF(QStringLiteral("모니터 · {0}"), d->label));
    p.pixels->setFullText(d->pixels);
    const bool agentHere = snap_.agentWindow && snap_.agentWindow->display == d->label;
    p.displayAgent->setFullText(agentHere ? windowText(*snap_.agentWindow)
                                          : loc("이 모니터에선 작업 안 함"));
    QStringList names;
    for (const auto& m : snap_.mine) {
        // The live list, as the cursor may have crossed to a display plugged in since.
        for (const Screens::Display& live : Screens::displays()) {
            if (!live.bounds.contains(m.pos)) continue;
            if (live.uuid == d->id) names << m.name;
            break;
        }
    }
    p.displayMine->setFullText(names.isEmpty() ? loc("없음") : names.join(QStringLiteral(", ")));
}

void MonitorPage::fillAutos() {
    Parts& p = *parts_;
    p.autos->setVisible(!snap_.autos.empty());
    p.autos->setHeader(snap_.autoPaused ? loc("자동화 커서 · 전체 정지") : loc("자동화 커서"));
    QStringList keys;
    for (const auto& a : snap_.autos)
        keys << a.id;
    p.autoRows->sync(
        keys, [](int) { return new CursorRow; },
        [this](QWidget* row, int i) {
            const auto& a = snap_.autos[static_cast<size_t>(i)];
            const auto rank = snap_.autoRanks.find(a.id);
            static_cast<CursorRow*>(row)->set(
                store_, a,
                rank != snap_.autoRanks.end() ? AppText::localized(rank->second)
                                              : QStringLiteral(""),
                a.target ? windowText(*a.target) : loc("대기 중"),
                QStringLiteral("monitor.auto.") + QString::number(i), false);
        });
}

void MonitorPage::fillMine() {
    Parts& p = *parts_;
    p.mine->setHeader(snap_.summoned ? loc("내 커서 · 부른 중") : loc("내 커서"));
    QStringList keys;
    for (const auto& m : snap_.mine)
        keys << m.id;
    p.mineRows->sync(
        keys, [](int) { return new CursorRow; },
        [this](QWidget* row, int i) {
            const auto& m = snap_.mine[static_cast<size_t>(i)];
            static_cast<CursorRow*>(row)->set(
                store_, m, QString(), m.target ? windowText(*m.target) : loc("누른 창 없음"),
                QStringLiteral("monitor.mine.") + QString::number(i), m.active);
        });
}

void MonitorPage::fillLog() {
    Parts& p = *parts_;
    // A line is known by what it says and when: its number moves down as newer lines come.
    QStringList keys;
    for (const auto& line : snap_.log)
        keys << QStringLiteral("%1|%2|%3")
                    .arg(line.at, 0, 'g', 17)
                    .arg(line.blocked ? 1 : 0)
                    .arg(line.text);
    if (snap_.log.empty()) keys << QStringLiteral("empty");
    p.logRows->sync(
        keys,
        [this](int i) -> QWidget* {
            if (snap_.log.empty()) {
                auto* empty = new QLabel(loc("아직 기록이 없어요."));
                empty->setObjectName(QStringLiteral("monitor.log.empty"));
                makeSecondary(empty, kBodyPx);
                return empty;
            }
            return new LogRow(snap_.log[static_cast<size_t>(i)]);
        },
        [this](QWidget* row, int i) {
            if (auto* line = dynamic_cast<LogRow*>(row))
                line->setName(QStringLiteral("monitor.log.") +
                              QString::number(snap_.log[static_cast<size_t>(i)].id));
        });
}

} // namespace lark::ui
