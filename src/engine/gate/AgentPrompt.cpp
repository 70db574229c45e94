#include "engine/gate/AgentPrompt.h"

#include <QApplication>

#include "engine/gate/AgentPromptPanel.h"
#include "platform/MainQueue.h"

namespace lark {

AgentPrompt::AgentPrompt() = default;
AgentPrompt::~AgentPrompt() = default;

AgentPrompt& AgentPrompt::shared() {
    // Never destroyed: its panel must not outlive the QApplication at exit.
    static AgentPrompt* prompt = new AgentPrompt;
    return *prompt;
}

uint64_t AgentPrompt::show(const QString& name, int seconds, bool timeoutAllows,
                           AnswerFn onAnswer) {
    const uint64_t question = ++question_;
    AnswerFn earlier = std::exchange(answer_, std::move(onAnswer));
    model_ = Model{name, seconds, false, timeoutAllows};

    if (!panel_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        panel_ = std::make_unique<AgentPromptPanel>(*this);
    }
    emit modelChanged();
    if (panel_) panel_->showUnderMouse();
    startCountdown();

    // The replaced asker hears last, so that whatever it does in its callback (even ask
    // again) meets a prompt that is already in its new state.
    if (earlier) earlier(AgentAnswer::refused());
    return question;
}

void AgentPrompt::finish(AgentAnswer answer) {
    if (answer.kind == AgentAnswer::Kind::allow) answer.remember = model_.remember;
    AnswerFn taken = std::exchange(answer_, nullptr);
    hide();
    if (taken) taken(answer);
}

void AgentPrompt::close() {
    AnswerFn taken = std::exchange(answer_, nullptr);
    hide();
    if (taken) taken(AgentAnswer::refused());
}

bool AgentPrompt::close(uint64_t question) {
    if (!answer_ || question != question_) return false;
    close();
    return true;
}

std::optional<uint64_t> AgentPrompt::openQuestion() const {
    if (!answer_) return std::nullopt;
    return question_;
}

void AgentPrompt::setRemember(bool remember) {
    if (model_.remember == remember) return;
    model_.remember = remember;
    emit modelChanged();
}

void AgentPrompt::hide() {
    ++generation_;
    if (panel_) panel_->hide();
}

void AgentPrompt::startCountdown() {
    const uint64_t generation = ++generation_;
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().postAfter(1.0, [this, alive, generation] {
        if (!alive.expired()) tick(generation);
    });
}

void AgentPrompt::tick(uint64_t generation) {
    if (generation != generation_) return;
    model_.seconds -= 1;
    emit modelChanged();
    if (model_.seconds < 1) {
        finish(model_.timeoutAllows ? AgentAnswer::allow(false) : AgentAnswer::refused());
        return;
    }
    std::weak_ptr<int> alive = alive_;
    platform::mainQueue().postAfter(1.0, [this, alive, generation] {
        if (!alive.expired()) tick(generation);
    });
}

} // namespace lark
