#pragma once
// The one floating question: may another program use the real pointer (or, for the
// automation desk, may an agent act in a window the user is using)? Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "engine/gate/AgentAnswer.h"

namespace lark {

class AgentPromptPanel;

class AgentPrompt : public QObject {
    Q_OBJECT
public:
    using AnswerFn = std::function<void(const AgentAnswer&)>;

    // What the panel shows; reset by every question.
    struct Model {
        QString name;
        int seconds = 15;
        bool remember = false;
        bool timeoutAllows = true;
    };

    AgentPrompt();
    ~AgentPrompt() override;

    // The shared instance, made on first use and kept for the life of the program.
    static AgentPrompt& shared();

    // Asks a new question and counts down once a second; at the end of the countdown the
    // asker gets allow (timeoutAllows) or a refusal. A question still open is answered as
    // refused first: every asker gets exactly one answer.
    // Returns the question's identity, for closing exactly this question later.
    uint64_t show(const QString& name, int seconds, bool timeoutAllows, AnswerFn onAnswer);
    // Answers the open question and hides the panel. An allow carries the checkbox's state,
    // whatever the caller passed. Without an open question it only hides the panel.
    void finish(AgentAnswer answer);
    // Takes the question away before anyone chose: the asker gets a refusal.
    void close();
    // Takes this question away, if it is the one still open; a question already answered,
    // closed or replaced stays as it is. True when it closed one.
    bool close(uint64_t question);
    // The open question's identity.
    std::optional<uint64_t> openQuestion() const;

    bool isOpen() const { return static_cast<bool>(answer_); }
    const Model& model() const { return model_; }
    void setRemember(bool remember);
    // The panel, made by the first question (null before it, or without a QApplication).
    AgentPromptPanel* panel() const { return panel_.get(); }

signals:
    void modelChanged();

private:
    void startCountdown();
    void tick(uint64_t generation);
    void hide();

    std::unique_ptr<AgentPromptPanel> panel_;
    AnswerFn answer_;
    Model model_;
    // Every question and every close starts a new generation; a tick of an older one
    // does nothing.
    uint64_t generation_ = 0;
    uint64_t question_ = 0; // the last question asked
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace lark
