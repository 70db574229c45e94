#pragma once
#include <functional>
#include <optional>

#include <QList>
#include <QPair>
#include <QPointer>
#include <QUuid>

#include "core/Records.h"
#include "ui/Kit.h"

class QLineEdit;
class QPushButton;

namespace lark {
class AppStore;
}

namespace lark::ui {

class Picker;

// The choices both cursor views offer, as (shown text, stored value) pairs: every skin of
// the catalogue by id, every connected display by label and then "고정 안 함", the five
// name-tag colours by palette index.
QList<QPair<QString, QString>> skinChoices(const AppStore& store);
QList<QPair<QString, QString>> displayChoices(const AppStore& store);
QList<QPair<QString, QString>> colorChoices();

// Where the slot with `id` is in the store now; none once it is gone.
std::optional<qsizetype> slotIndex(const AppStore& store, const QUuid& id);
// Changes the slot with `id` as it is in the store now, and writes the list only when
// something changed. False when there is no such slot any more.
bool changeSlot(AppStore& store, const QUuid& id, const std::function<void(CursorSlot&)>& change);

// The section "선택한 커서" of the overview: the active slot's name with "편집…", and its skin,
// display and name-tag colour, each written at once. It shows the slot it is given by id and
// every write finds that slot again by id, so slots added or removed meanwhile never make it
// change another one.
class SelectedCursorSection : public FormSection {
    Q_OBJECT
public:
    explicit SelectedCursorSection(AppStore& store, QWidget* parent = nullptr);
    // Shows the slot with `id` as the store holds it now.
    void showSlot(const QUuid& id);
    QUuid slotId() const { return id_; }
signals:
    void editRequested(const QUuid& id);

private:
    AppStore& store_;
    QUuid id_;
    QLabel* name_;
    QPushButton* edit_;
    Picker* skin_;
    Picker* display_;
    Picker* color_;
    QList<QPair<QLabel*, QString>> labels_;
};

// The sheet "커서 편집": a working copy of one slot's name, skin, display and colour, written
// back only by "저장". Saving finds the slot by id again and writes only what the user changed,
// so what the engine changed meanwhile (its id, target or display) stays; a slot removed
// meanwhile is not made again.
class CursorEditor : public SheetBase {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kFormHeight = 220;
    static constexpr int kMaxNameCharacters = 30;

    CursorEditor(AppStore& store, const CursorSlot& slot, QWidget* parent);
    QUuid slotId() const { return id_; }
    void save();

private:
    void fill();

    AppStore& store_;
    QUuid id_;
    QString originalName_;
    qint64 originalSkin_;
    QString originalDisplay_;
    qint64 originalColor_;
    qint64 skin_;
    QString display_;
    qint64 color_;
    SheetHeader* header_;
    QLineEdit* name_;
    Picker* skinPicker_;
    Picker* displayPicker_;
    Picker* colorPicker_;
    QPushButton* cancel_;
    QPushButton* save_;
    QList<QPair<QLabel*, QString>> labels_;
};

} // namespace lark::ui
