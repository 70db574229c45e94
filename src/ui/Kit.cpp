#include "ui/Kit.h"

#include <QAction>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include "core/AppStore.h"
#include "engine/AppText.h"
#include "ui/Controls.h"
#include "ui/SkinArt.h"
#include "ui/Symbols.h"
#include "ui/TabOrder.h"
#include "ui/Theme.h"

namespace lark::ui {

FormPage::FormPage(QWidget* parent) : QScrollArea(parent) {
    installAccessibleInterfaces();
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 16, 20, 20);
    column_->setSpacing(16);
    column_->addStretch(1);
    setWidget(content);
}

FormSection* FormPage::addSection(const QString& header) {
    auto* s = new FormSection(header);
    addWidget(s);
    return s;
}

void FormPage::addWidget(QWidget* widget) {
    column_->insertWidget(column_->count() - 1, widget);
}

void FormPage::addStretch() {
    column_->insertStretch(column_->count() - 1, 1);
}

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    header_ = new QLabel(header);
    header_->setObjectName(QStringLiteral("sectionHeader"));
    header_->setFont(uiFont(kSecondaryPx, QFont::DemiBold));
    makeSecondary(header_);
    header_->setFont(uiFont(kSecondaryPx, QFont::DemiBold));
    header_->setContentsMargins(8, 0, 0, 0);
    header_->setVisible(!header.isEmpty());
    v->addWidget(header_);
    box_ = new QFrame;
    box_->setObjectName(QStringLiteral("sectionBox"));
    box_->setFrameShape(QFrame::StyledPanel);
    box_->setAutoFillBackground(true);
    box_->setBackgroundRole(QPalette::Base);
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(12, 4, 12, 4);
    rows_->setSpacing(0);
    v->addWidget(box_);
}

void FormSection::setHeader(const QString& header) {
    header_->setText(header);
    header_->setVisible(!header.isEmpty());
}

void FormSection::showEvent(QShowEvent* event) {
    header_->setVisible(!header_->text().isEmpty());
    QWidget::showEvent(event);
}

void FormSection::addRow(QWidget* row) {
    if (rows_->count() > 0) {
        rows_->addWidget(makeDivider(QPalette::Midlight));
    }
    row->setMinimumHeight(32);
    rows_->addWidget(row);
}

LabelValueRow* FormSection::addRow(const QString& label, QWidget* control) {
    auto* row = new LabelValueRow(label, control);
    addRow(row);
    return row;
}

QLabel* FormSection::addNote(const QString& text) {
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    makeSecondary(note);
    note->setContentsMargins(0, 4, 0, 6);
    addRow(note);
    return note;
}

void FormSection::setRowShown(QWidget* row, bool shown) {
    const int at = rows_->indexOf(row);
    if (at < 0) return;
    row->setVisible(shown);
    if (at > 0)
        if (QWidget* line = rows_->itemAt(at - 1)->widget()) line->setVisible(shown);
}

LabelValueRow::LabelValueRow(const QString& label, QWidget* value, QWidget* parent)
    : QWidget(parent), label_(new QLabel(label)), value_(value) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(12);
    label_->setWordWrap(true);
    h->addWidget(label_, 1);
    if (value) h->addWidget(value, 0, Qt::AlignRight | Qt::AlignVCenter);
}

CapsuleLabel::CapsuleLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(uiFont(kSecondaryPx, QFont::DemiBold));
    setAlignment(Qt::AlignCenter);
}

void CapsuleLabel::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize CapsuleLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 16, fm.height() + 4};
}

void CapsuleLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color_.isValid() ? color_ : colours().link;
    QColor back = c;
    back.setAlphaF(kCapsuleOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(c);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

QFrame* makeDivider(QPalette::ColorRole role, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(role);
    return line;
}

KeyCaps::KeyCaps(const QString& value, QWidget* parent) : QLabel(value, parent) {
    makeSecondary(this);
    setFont(monoFont(kSecondaryPx));
}

namespace {
constexpr int kToastIcon = 14;
constexpr int kToastPadX = 20;
constexpr int kToastPadY = 9;
constexpr int kToastGap = 6;
} // namespace

ToastBar::ToastBar(AppStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("toast"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setFont(uiFont(kSecondaryPx));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&store_, &AppStore::toastChanged, this, &ToastBar::fill);
    connect(&store_, &AppStore::preferencesChanged, this, &ToastBar::fill);
    fill();
}

void ToastBar::fill() {
    const auto t = store_.toastText();
    text_ = t.value_or(QString());
    // Painted, not a label: assistive technology reads the message from the name.
    setAccessibleName(text_);
    setVisible(t.has_value());
    updateGeometry();
    update();
}

QStringList ToastBar::linesFor(int textWidth) const {
    QStringList out;
    if (text_.isEmpty() || textWidth <= 0) return out;
    QTextLayout layout(text_, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        ranges << qMakePair(line.textStart(), line.textLength());
    }
    layout.endLayout();
    const QFontMetrics fm(font());
    for (int i = 0; i < ranges.size() && i < 2; ++i) {
        QString piece = text_.mid(ranges[i].first, ranges[i].second);
        if (i == 1 && ranges.size() > 2)
            piece =
                fm.elidedText(text_.mid(ranges[i].first).simplified(), Qt::ElideRight, textWidth);
        out << piece.trimmed();
    }
    return out;
}

QStringList ToastBar::shownLines() const {
    return linesFor(width() - 2 * kToastPadX - kToastIcon - kToastGap);
}

int ToastBar::heightForWidth(int width) const {
    const int lines =
        qMax<qsizetype>(1, linesFor(width - 2 * kToastPadX - kToastIcon - kToastGap).size());
    return 2 * kToastPadY + lines * QFontMetrics(font()).lineSpacing();
}

QSize ToastBar::sizeHint() const {
    return {300, heightForWidth(qMax(width(), 300))};
}

QSize ToastBar::minimumSizeHint() const {
    return {100, heightForWidth(qMax(width(), 100))};
}

void ToastBar::paintEvent(QPaintEvent*) {
    // Drawn is shown: the toast's time counts from here.
    if (!text_.isEmpty()) store_.toastShown();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = secondaryColor();
    const QFontMetrics fm(font());
    paintSymbol(p, QStringLiteral("checkmark.circle"),
                QRectF(kToastPadX, kToastPadY + (fm.lineSpacing() - kToastIcon) / 2.0, kToastIcon,
                       kToastIcon),
                c);
    p.setPen(c);
    p.setFont(font());
    int y = kToastPadY;
    for (const QString& line : shownLines()) {
        p.drawText(QRect(kToastPadX + kToastIcon + kToastGap, y, width(), fm.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

SheetBase::SheetBase(QWidget* parent) : QDialog(parent) {
    // A window manager frames a sheet like a window: its title reads in the interface language
    // (a sheet may give itself another).
    setWindowTitle(AppText::localized(QStringLiteral("라크스핀들")));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    keepVisualTabOrder(this);
    // The desktop's close keys end a sheet as Escape does: each sheet decides what Escape
    // means (refusing, putting the setup off, cancelling).
    auto* closing = new QAction(this);
    closing->setObjectName(QStringLiteral("sheet.closeKeys"));
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    if (!keys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_W)))
        keys << QKeySequence(Qt::ControlModifier | Qt::Key_W);
    closing->setShortcuts(keys);
    closing->setShortcutContext(Qt::WindowShortcut);
    connect(closing, &QAction::triggered, this, [this] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &escape);
    });
    addAction(closing);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 16);
    v->setSpacing(12);
    body_ = new QVBoxLayout;
    body_->setSpacing(12);
    v->addLayout(body_, 1);
    buttons_ = new QHBoxLayout;
    buttons_->setContentsMargins(20, 0, 20, 0);
    buttons_->addStretch(1);
    v->addLayout(buttons_);
}

QPushButton* SheetBase::addButton(const QString& text, const QString& objectName, bool isDefault) {
    auto* b = new QPushButton(text);
    b->setObjectName(objectName);
    // Inside a dialog every push button would answer Return; only the one asked for does.
    b->setAutoDefault(false);
    b->setDefault(isDefault);
    buttons_->addWidget(b);
    return b;
}

SheetHeader::SheetHeader(const QString& titleKey, const QString& subtitleKey, const QString& symbol,
                         QWidget* parent)
    : QWidget(parent), titleKey_(titleKey), subtitleKey_(subtitleKey) {
    setObjectName(QStringLiteral("sheetHeader"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(20, 20, 20, 20);
    h->setSpacing(12);
    if (symbol.isEmpty()) {
        h->addWidget(new LogoView(40), 0, Qt::AlignTop);
    } else {
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("sheetHeader.icon"));
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(symbolPixmap(symbol, 28, secondaryColor(), devicePixelRatioF()));
        h->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("sheetHeader.title"));
    title_->setFont(uiFont(13, QFont::DemiBold));
    texts->addWidget(title_);
    if (!subtitleKey.isEmpty()) {
        subtitle_ = new QLabel;
        subtitle_->setObjectName(QStringLiteral("sheetHeader.subtitle"));
        subtitle_->setWordWrap(true);
        makeSecondary(subtitle_, 12);
        texts->addWidget(subtitle_);
    }
    texts->addStretch(1);
    h->addLayout(texts, 1);
    retranslate();
}

void SheetHeader::retranslate() {
    title_->setText(AppText::localized(titleKey_));
    if (subtitle_) subtitle_->setText(AppText::localized(subtitleKey_));
}

} // namespace lark::ui
