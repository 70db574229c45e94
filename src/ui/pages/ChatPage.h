#pragma once
#include <optional>

#include <QPlainTextEdit>
#include <QUuid>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace lark {
class AppStore;
}

namespace lark::ui {

class SegmentedControl;
class WidgetTicker;

// The chat page's text field: one to four lines high as its text grows, Return sends
// (Shift+Return breaks the line).
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ComposerField(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int shownLines() const;
signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The page of the three message channels ("AI", "화면 말풍선", "휴대폰"): the stored messages of
// the chosen channel, oldest first, and a composer of at most 200 characters as the user
// sees them. Every message goes to the store, which keeps it and answers on "AI" with its
// preview reply. When the number of stored messages changes the list scrolls to the newest
// row of the shown channel.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 200;

    explicit ChatPage(AppStore& store, QWidget* parent = nullptr);

    static const QStringList& channels();
    QString channel() const { return channel_; }
    void setChannel(const QString& channel);
    // Hands the composer's text to the store as it stands, then empties the composer.
    void send();
    // The row the list was last asked to bring into view (the newest of the shown channel).
    std::optional<QUuid> scrollTarget() const { return scrollTarget_; }

    // Characters as the user sees them (extended grapheme clusters).
    static int characterCount(const QString& text);

private:
    void fill();
    void fillRows();
    void textEdited();
    void messagesChanged();
    void updateComposer();
    // Moves the list to `value` of its scroll bar in a short glide on the main queue.
    void scrollTo(int value);

    AppStore& store_;
    QString channel_;
    qsizetype messageCount_ = 0;
    bool cutting_ = false;
    std::optional<QUuid> scrollTarget_;
    WidgetTicker* scrollTicker_;
    double scrollStart_ = 0;
    int scrollFrom_ = 0;
    int scrollEnd_ = 0;
    SegmentedControl* picker_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* rows_;
    ComposerField* field_;
    QPushButton* send_;
    QLabel* note_;
    QLabel* counter_;
};

} // namespace lark::ui
