#pragma once
// The clipboard of the desktop session through Qt, and real waits.
#include <chrono>
#include <thread>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/Pasteboard.h"
#include "platform/Sleeper.h"

namespace lark::host {

class QtPasteboard final : public platform::Pasteboard {
public:
    std::optional<QString> string() const override {
        const QClipboard* board = clipboard();
        if (!board) return std::nullopt;
        const QString text = board->text();
        if (text.isNull()) return std::nullopt;
        return text;
    }
    bool setString(const QString& text) override {
        QClipboard* board = clipboard();
        if (!board) return false;
        board->clear();
        board->setText(text);
        return true;
    }

private:
    // Only a GUI application owns a clipboard.
    static QClipboard* clipboard() { return qGuiApp ? QGuiApplication::clipboard() : nullptr; }
};

class ThreadSleeper final : public platform::Sleeper {
public:
    void sleep(double seconds) override {
        if (seconds <= 0) return;
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

} // namespace lark::host
