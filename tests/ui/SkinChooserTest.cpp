// The catalogue filter shared by the library and the chooser, and the skin chooser sheet on
// the real store and the real catalogue.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ui/Controls.h"
#include "ui/Kit.h"
#include "ui/pages/SkinChooser.h"
#include "ui/pages/SkinFilter.h"
#include "ui/Texts.h"
#include "ui/UiFixture.h"

using namespace lark;
using namespace lark::ui;

namespace {

QList<int> ids(const QList<Skin>& skins) {
    QList<int> out;
    for (const Skin& s : skins)
        out << s.id;
    return out;
}

Skin fixtureSkin(int id, const QString& name, const QString& collection,
                 std::optional<QString> categoryID = std::nullopt,
                 const QString& form = QStringLiteral("arrow")) {
    Skin s;
    s.id = id;
    s.name = name;
    s.collection = collection;
    s.categoryID = categoryID;
    s.form = form;
    return s;
}

class SkinFilterTest : public lark::test::UiTest {};

TEST_F(SkinFilterTest, TheCatalogueNarrowsByCollectionFormAndSearch) {
    makeStore();
    const QList<int> all = ids(store->skins());
    ASSERT_EQ(all.size(), 24);
    struct Row {
        const char* name;
        QString search, category, form;
        QList<int> expected;
    } rows[] = {
        {"nothing chosen", "", "전체", "전체", all},
        {"a collection by its id", "", "basic", "전체", {1, 2, 3, 4, 5, 6}},
        {"the collection's Korean name is not its id", "", "기본 디자인", "전체", {}},
        {"a collection id no skin carries", "", "nope", "전체", {}},
        {"icons only", "", "전체", "아이콘형", {6, 11, 12, 13, 14}},
        {"arrows of the icon collection", "", "icons", "화살표형", {}},
        {"a form the picker does not offer", "", "전체", "arrow", {}},
        {"capitals find a lower-case tag", "RETRO", "전체", "전체", {15}},
        {"a Korean tag", "바다", "전체", "전체", {7}},
        {"an English description", "familiar black", "전체", "전체", {1}},
        {"a trailing blank is part of the search", "ocean ", "전체", "전체", {7}},
        {"two blanks match no text", "  ocean", "전체", "전체", {}},
        {"all three at once", "sky", "ai", "화살표형", {25}},
        {"search outside the collection", "ocean", "basic", "전체", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SkinFilter f;
        f.search = r.search;
        f.category = r.category;
        f.form = r.form;
        EXPECT_EQ(ids(filterSkins(store->skins(), f)), r.expected);
    }
}

TEST_F(SkinFilterTest, ASkinsCategoryIdDecidesItsCollectionBeforeItsName) {
    const QList<Skin> skins = {
        fixtureSkin(1, "Tagged", "기본 디자인", QStringLiteral("ai")),
        fixtureSkin(2, "Plain", "기본 디자인"),
        fixtureSkin(3, "Named like an id", "ai"),
        fixtureSkin(4, "Odd form", "기본 디자인", std::nullopt, QStringLiteral("blob")),
    };
    struct Row {
        QString category, form;
        QList<int> expected;
    } rows[] = {
        {"ai", "전체", {1, 3}},   {"기본 디자인", "전체", {2, 4}}, {"전체", "화살표형", {1, 2, 3}},
        {"전체", "아이콘형", {}}, {"전체", "전체", {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE((r.category + " / " + r.form).toStdString());
        SkinFilter f;
        f.category = r.category;
        f.form = r.form;
        EXPECT_EQ(ids(filterSkins(skins, f)), r.expected);
    }
}

TEST_F(SkinFilterTest, NameOrderFollowsTheInterfaceLanguageAndKeepsCatalogueOrderOnTies) {
    makeStore();
    auto named = [](int id, const char* en, const char* ko) {
        Skin s = fixtureSkin(id, QString::fromUtf8(en), "기본 디자인");
        s.nameEn = QString::fromUtf8(en);
        s.nameKo = QString::fromUtf8(ko);
        return s;
    };
    const QList<Skin> skins = {
        named(1, "Beta", "다"),    named(2, "alpha", "라"),  named(3, "Beta", "가"),
        named(4, "Item 10", "나"), named(5, "item 9", "마"), named(6, "beta", "나"),
    };
    SkinFilter byName;
    byName.sort = SkinFilter::kByName;

    setLanguage("en");
    // Case does not split equal names, digits count as numbers, ties keep catalogue order.
    EXPECT_EQ(ids(filterSkins(skins, byName)), (QList<int>{2, 1, 3, 6, 5, 4}));
    setLanguage("ko");
    EXPECT_EQ(ids(filterSkins(skins, byName)), (QList<int>{3, 4, 6, 1, 2, 5}));

    SkinFilter other;
    other.sort = QStringLiteral("인기순");
    EXPECT_EQ(ids(filterSkins(skins, other)), (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ids(filterSkins(skins, SkinFilter{})), (QList<int>{1, 2, 3, 4, 5, 6}));
}

// ---- the chooser sheet

class SkinChooserTest : public lark::test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        makeStore();
        parent = std::make_unique<QWidget>();
        parent->resize(900, 700);
        parent->show();
    }
    void TearDown() override {
        if (sheet) delete sheet.data();
        parent.reset();
        UiTest::TearDown();
    }
    void open(const QString& selectedId) {
        sheet = openSkinChooser(
            *store, selectedId, [this](const QString& id) { chosen << id; }, parent.get());
        ASSERT_NE(sheet.data(), nullptr);
        ASSERT_TRUE(sheet->isVisible());
    }
    template <class T = QWidget> T* part(const char* name) {
        return find<T>(sheet.data(), QString::fromLatin1(name));
    }
    QListWidget* list() { return part<QListWidget>("chooser.list"); }
    QPushButton* chooseButton() { return part<QPushButton>("chooser.choose"); }
    // The skin ids the list shows, top to bottom.
    QList<int> shownIds() {
        QList<int> out;
        for (int i = 0; i < list()->count(); ++i) {
            const QVariant id = list()->item(i)->data(Qt::UserRole + 1);
            if (id.isValid()) out << id.toInt();
        }
        return out;
    }
    std::optional<int> highlighted() {
        const auto items = list()->selectedItems();
        if (items.isEmpty()) return std::nullopt;
        return items.first()->data(Qt::UserRole + 1).toInt();
    }
    QListWidgetItem* itemFor(int skinId) {
        for (int i = 0; i < list()->count(); ++i)
            if (list()->item(i)->data(Qt::UserRole + 1).toInt() == skinId) return list()->item(i);
        return nullptr;
    }
    void typeSearch(const QString& text) {
        auto* field = part<QLineEdit>("chooser.search");
        field->selectAll();
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    void pickCollection(const QString& id) {
        auto* picker = part<Picker>("chooser.collection");
        const int index = picker->findData(id);
        ASSERT_GE(index, 0) << id.toStdString();
        picker->setCurrentIndex(index);
        emit picker->activated(index);
    }
    QString countText() { return part<QLabel>("chooser.count")->text(); }

    std::unique_ptr<QWidget> parent;
    QPointer<SheetBase> sheet;
    QStringList chosen;
};

TEST_F(SkinChooserTest, OpensOnTheCallersSkinAndReturnChoosesIt) {
    open("7");
    EXPECT_EQ(sheet->size(), QSize(620, 560));
    EXPECT_EQ(shownIds(), ids(store->skins()));
    EXPECT_EQ(highlighted(), 7);
    EXPECT_TRUE(chooseButton()->isEnabled());
    EXPECT_EQ(countText(), "24개 표시");
    EXPECT_EQ(part<QLabel>("sheetHeader.title")->text(), "스킨 선택");
    EXPECT_EQ(part<QLabel>("sheetHeader.subtitle")->text(),
              "5개 컬렉션의 24가지 스킨을 모두 살펴보세요.");

    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"7"});
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
}

TEST_F(SkinChooserTest, WithoutTheCallersSkinNothingCanBeChosenUntilARowIsClicked) {
    // No skin, a skin the catalogue does not hold, and no number at all.
    for (const char* given : {"999", "x", ""}) {
        SCOPED_TRACE(given);
        if (sheet) delete sheet.data();
        open(given);
        EXPECT_EQ(highlighted(), std::nullopt);
        EXPECT_FALSE(chooseButton()->isEnabled());
        QTest::keyClick(list(), Qt::Key_Return);
        EXPECT_TRUE(chosen.isEmpty());
        ASSERT_TRUE(sheet->isVisible());
    }

    QListWidgetItem* row = itemFor(12);
    ASSERT_NE(row, nullptr);
    const QRect rect = list()->visualItemRect(row);
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(highlighted(), 12);
    EXPECT_TRUE(chosen.isEmpty()) << "a single click only highlights";
    click(chooseButton());
    EXPECT_EQ(chosen, QStringList{"12"});
}

TEST_F(SkinChooserTest, DoubleClickingAnotherRowChoosesThatRow) {
    open("7");
    QListWidgetItem* row = itemFor(3);
    ASSERT_NE(row, nullptr);
    const QRect rect = list()->visualItemRect(row);
    ASSERT_TRUE(list()->viewport()->rect().contains(rect.center()));
    // What a double click delivers: a click, then the double-click press.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(chosen, QStringList{"3"});
    EXPECT_TRUE(sheet.isNull() || !sheet->isVisible());
}

TEST_F(SkinChooserTest, ACallerThatDeletesTheSheetWhenTheSkinComesBackIsSafe) {
    sheet = openSkinChooser(
        *store, "5",
        [this](const QString& id) {
            chosen << id;
            delete sheet.data(); // e.g. the caller's own sheet closing with it
        },
        parent.get());
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"5"});
    EXPECT_TRUE(sheet.isNull());
}

TEST_F(SkinChooserTest, EscapeAndCancelCloseWithoutChoosing) {
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "취소");
        open("7");
        QSignalSpy finished(sheet.data(), &QDialog::finished);
        if (escape)
            QTest::keyClick(list(), Qt::Key_Escape);
        else
            click(part<QPushButton>("chooser.cancel"));
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.first().first().toInt(), QDialog::Rejected);
        EXPECT_TRUE(chosen.isEmpty());
    }
}

TEST_F(SkinChooserTest, ASearchWithoutMatchesSaysSoAndCannotChoose) {
    open("7");
    typeSearch("zzzz");
    EXPECT_TRUE(shownIds().isEmpty());
    auto* empty = part<QLabel>("chooser.empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "일치하는 스킨이 없습니다.");
    EXPECT_EQ(countText(), "0개 표시");
    EXPECT_FALSE(chooseButton()->isEnabled());
    QTest::keyClick(part<QLineEdit>("chooser.search"), Qt::Key_Return);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(SkinChooserTest, NarrowingPastTheHighlightDisablesChoosingAndWideningBringsItBack) {
    open("7");
    const QString subtitle = part<QLabel>("sheetHeader.subtitle")->text();

    typeSearch("Ocean");
    EXPECT_EQ(shownIds(), QList<int>{7});
    EXPECT_TRUE(chooseButton()->isEnabled());

    typeSearch("");
    pickCollection("basic");
    EXPECT_EQ(shownIds(), (QList<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(countText(), "6개 표시");
    EXPECT_FALSE(chooseButton()->isEnabled());
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_TRUE(chosen.isEmpty()) << "the hidden skin is not chosen";

    pickCollection("전체");
    EXPECT_EQ(highlighted(), 7) << "the highlight outlives the filter";
    EXPECT_TRUE(chooseButton()->isEnabled());
    EXPECT_EQ(part<QLabel>("sheetHeader.subtitle")->text(), subtitle)
        << "the subtitle counts the whole catalogue";
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_EQ(chosen, QStringList{"7"});
}

TEST_F(SkinChooserTest, RowsShowNameCollectionAndDescriptionAndFollowTheLanguage) {
    open("1");
    QListWidgetItem* first = itemFor(1);
    ASSERT_NE(first, nullptr);
    QWidget* row = list()->itemWidget(first);
    EXPECT_EQ(row->accessibleName(), "클래식, 기본 디자인");
    EXPECT_EQ(find<QLabel>(row, "chooser.row.description")->text(),
              "흰 테두리를 두른 검은 기본 화살표입니다.");

    setLanguage("en");
    row = list()->itemWidget(itemFor(1));
    EXPECT_EQ(row->accessibleName(), "Classic, Basic");
    EXPECT_EQ(highlighted(), 1) << "a language change keeps the highlight";
    EXPECT_EQ(countText(), "24 shown");
    QStringList texts;
    for (QLabel* l : sheet->findChildren<QLabel*>())
        if (l->isVisibleTo(sheet)) texts << l->text();
    for (QAbstractButton* b : sheet->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(sheet)) texts << b->text();
    auto* picker = part<Picker>("chooser.collection");
    for (int i = 0; i < picker->count(); ++i)
        texts << picker->itemText(i);
    texts << part<QLineEdit>("chooser.search")->placeholderText();
    for (const QString& t : texts)
        EXPECT_FALSE(containsHangul(t)) << t.toStdString();
}

} // namespace
