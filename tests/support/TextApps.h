#pragma once
// Applications with one focused text element on the simulated desktop, for the text
// editing and typing tests. An ordinary application takes selected-text writes; a
// Chromium-family one is recognised by the renderer helper in its bundle. The field lies in
// a window on kWindowFrame, the frame the typing tests give their targets.
#include <memory>
#include <ostream>

#include <QDir>
#include <QTemporaryDir>

#include "engine/delivery/AXClick.h"
#include "platform/sim/SimDesktop.h"

namespace lark::platform {
inline void PrintTo(const AXRange& r, std::ostream* os) {
    *os << "(" << r.location << ", " << r.length << ")";
}
} // namespace lark::platform

namespace lark::test {

inline constexpr Rect kWindowFrame{100, 100, 800, 600};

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
        window = ax.addElement(ax.app(pid), QStringLiteral("AXWindow"));
        ax.setFrame(window, kWindowFrame);
        field = addField(role);
        ax.set(ax.app(pid), QStringLiteral("AXFocusedUIElement"), field);
    }

    // Another text element of the application, in a window of its own on `frame`; the
    // application's focus stays where it is.
    platform::AXElement addWindowWithField(const Rect& frame) {
        const auto other = ax.addElement(ax.app(pid), QStringLiteral("AXWindow"));
        ax.setFrame(other, frame);
        return addField(QStringLiteral("AXTextField"), other);
    }

    // The text and selection the application shows before the test acts.
    void show(const QString& text, platform::AXRange selection) { show(field, text, selection); }
    void show(const platform::AXElement& element, const QString& text,
              platform::AXRange selection) {
        ax.set(element, QStringLiteral("AXValue"), text);
        ax.set(element, QStringLiteral("AXSelectedTextRange"), selection);
        ax.clearRecords();
    }
    void showCaret(const QString& text, int64_t caret) { show(text, {caret, 0}); }

    QString text() const { return textOf(field); }
    QString textOf(const platform::AXElement& element) const {
        return platform::axAs<QString>(ax.get(element, QStringLiteral("AXValue")))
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
    platform::AXElement window;
    platform::AXElement field;

private:
    platform::AXElement addField(const QString& role) { return addField(role, window); }
    platform::AXElement addField(const QString& role, const platform::AXElement& in) {
        const auto f = ax.addElement(in, role);
        ax.makeTextField(f);
        for (const char* attribute : {"AXValue", "AXSelectedText", "AXSelectedTextRange"})
            ax.setSettable(f, attribute, true);
        return f;
    }

    std::unique_ptr<QTemporaryDir> bundle;
};

} // namespace lark::test
