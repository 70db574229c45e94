#pragma once
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

// A grouped form: a scrolling column of sections on the window colour.
class FormPage : public QScrollArea {
    Q_OBJECT
public:
    explicit FormPage(QWidget* parent = nullptr);
    // Adds a section with `header` (none when empty) and returns it.
    class FormSection* addSection(const QString& header = {});
    void addWidget(QWidget* widget);
    void addStretch();
    QVBoxLayout* column() const { return column_; }

private:
    QVBoxLayout* column_;
};

// One rounded group of rows under an optional header line.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);
    void setHeader(const QString& header);
    QLabel* headerLabel() const { return header_; }
    // Adds a row; rows are separated by thin lines.
    void addRow(QWidget* row);
    // A row of `label` on the left and `control` on the right.
    class LabelValueRow* addRow(const QString& label, QWidget* control);
    // A secondary note under the rows.
    QLabel* addNote(const QString& text);
    // Shows or hides a row added here together with the line above it.
    void setRowShown(QWidget* row, bool shown);

protected:
    // A header given its text through headerLabel() shows from the first showing on.
    void showEvent(QShowEvent* event) override;

private:
    QLabel* header_;
    QFrame* box_;
    QVBoxLayout* rows_;
};

// A label at the leading edge and a value or control at the trailing edge.
class LabelValueRow : public QWidget {
    Q_OBJECT
public:
    LabelValueRow(const QString& label, QWidget* value, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QWidget* value() const { return value_; }

private:
    QLabel* label_;
    QWidget* value_;
};

// A short text on a rounded coloured capsule (a state, a count).
class CapsuleLabel : public QLabel {
    Q_OBJECT
public:
    explicit CapsuleLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setColor(const QColor& color); // invalid: the tint
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor color_;
};

// A one-pixel horizontal line: `Mid` between the parts of a sheet, `Midlight` between rows.
QFrame* makeDivider(QPalette::ColorRole role = QPalette::Mid, QWidget* parent = nullptr);

// A key combination as the menus write it ("Ctrl+Alt+N"), shown verbatim in the secondary mono
// font.
class KeyCaps : public QLabel {
    Q_OBJECT
public:
    explicit KeyCaps(const QString& value, QWidget* parent = nullptr);
};

// The line of the store's toast at the bottom of the main window: shown while the store holds
// a toast and cut to two lines with an ellipsis. The store clears it after three seconds.
class ToastBar : public QWidget {
    Q_OBJECT
public:
    explicit ToastBar(AppStore& store, QWidget* parent = nullptr);
    QString text() const { return text_; }
    // The lines as drawn at the current width (at most two).
    QStringList shownLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void fill();
    QStringList linesFor(int textWidth) const;
    AppStore& store_;
    QString text_;
};

// The base of every sheet: a window-modal dialog opened with open() (never exec(): a nested
// event loop would run the engine's and the servers' work inside it). Escape cancels; no
// button is a default unless made one.
class SheetBase : public QDialog {
    Q_OBJECT
public:
    explicit SheetBase(QWidget* parent);
    QVBoxLayout* body() const { return body_; }
    // A button in the bottom row; `isDefault` makes it answer Return.
    QPushButton* addButton(const QString& text, const QString& objectName, bool isDefault = false);
    QHBoxLayout* buttonRow() const { return buttons_; }

private:
    QVBoxLayout* body_;
    QHBoxLayout* buttons_;
};

// The header row of a sheet: a symbol (or the logo), a title and an optional wrapping
// subtitle, given as text keys and shown in the interface language.
class SheetHeader : public QWidget {
    Q_OBJECT
public:
    SheetHeader(const QString& titleKey, const QString& subtitleKey = {},
                const QString& symbol = {}, QWidget* parent = nullptr);
    void retranslate();
    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }

private:
    QString titleKey_;
    QString subtitleKey_;
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
};

} // namespace lark::ui
