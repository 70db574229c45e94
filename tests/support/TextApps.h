#pragma once
// Applications with one focused text element on the simulated desktop, for the text
// editing and typing tests. An ordinary application takes selected-text writes; a
// Chromium-family one is recognised by the renderer helper in its bundle.
#include <memory>
#include <ostream>

#include <QDir>
#include <QTemporaryDir>

#include "engine/AXClick.h"
#include "platform/sim/SimDesktop.h"

namespace lark::platform {
inline void PrintTo(const AXRange& r, std::ostream* os) {
    *os << "(" << r.location << ", " << r.length << ")";
}
} // namespace lark::platform

namespace lark::test {

class TextApp {
public:
    TextApp(sim::SimDesktop& desk, int32_t pid, const QString& name, bool chromium = false,
            const QString& role = QStringLiteral("AXTextField"))
        : ax(desk.accessibility()), pid(pid) {
        QString bundlePath;
        if (chromium) {
            bundle = std::make_unique<QTemporaryDir>();
            QDir().mkpath(bundle->path() + "/Contents/Frameworks/" + name +
                          " Helper (Renderer).app");
            bundlePath = bundle->path();
        }
        desk.addProcess(pid, name, QStringLiteral("com.example.") + name.toLower(), bundlePath);
        const auto window = ax.addElement(ax.app(pid), QStringLiteral("AXWindow"));
        field = ax.addElement(window, role);
        ax.makeTextField(field);
        for (const char* attribute : {"AXValue", "AXSelectedText", "AXSelectedTextRange"})
            ax.setSettable(field, attribute, true);
        ax.set(ax.app(pid), QStringLiteral("AXFocusedUIElement"), field);
    }

    // The text and selection the application shows before the test acts.
    void show(const QString& text, platform::AXRange selection) {
        ax.set(field, QStringLiteral("AXValue"), text);
        ax.set(field, QStringLiteral("AXSelectedTextRange"), selection);
        ax.clearRecords();
    }
    void showCaret(const QString& text, int64_t caret) { show(text, {caret, 0}); }

    QString text() const {
        return platform::axAs<QString>(ax.get(field, QStringLiteral("AXValue")))
            .value_or(QStringLiteral("<none>"));
    }
    std::optional<platform::AXRange> selection() const {
        return platform::axAs<platform::AXRange>(
            ax.get(field, QStringLiteral("AXSelectedTextRange")));
    }
    size_t writesOf(const char* attribute) const { return ax.writesTo(field, attribute).size(); }
    void script(const char* attribute, sim::SimAccessibility::WriteScript how) {
        ax.scriptWrite(field, attribute, std::move(how));
    }

    sim::SimAccessibility& ax;
    int32_t pid;
    platform::AXElement field;

private:
    std::unique_ptr<QTemporaryDir> bundle;
};

} // namespace lark::test
