// The phone-connection window: the phone page's address as a QR code to photograph, and
// the address itself to read.
#include <functional>

#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "core/AppDelegate.h"
#include "core/QRCode.h"
#include "engine/AppText.h"
#include "remote/Remote.h"

namespace lark {

namespace {

constexpr int kCodeSize = 260;
constexpr int kWindowWidth = 296;

QString text(const char* korean) {
    return AppText::localized(QString::fromUtf8(korean));
}

// A window left open while the language changes takes the new one at once: `refill` builds its
// contents again, after the change has reached the children it is about to replace.
class QRWindow : public QWidget {
public:
    explicit QRWindow(std::function<void()> refill)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
          refill_(std::move(refill)) {}

protected:
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::LanguageChange && isVisible())
            QMetaObject::invokeMethod(this, refill_, Qt::QueuedConnection);
        QWidget::changeEvent(event);
    }

private:
    std::function<void()> refill_;
};

// The address as a code, a title and the address to read, in the language of the moment.
// `lan` is the interface the address is on, named so the user can tell whether the phone can
// reach it.
void fill(QWidget& window, const QString& url, const platform::NetAddress& lan) {
    delete window.layout();
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* stack = new QVBoxLayout(&window);
    stack->setSpacing(10);
    stack->setContentsMargins(18, 18, 18, 18);

    auto* title = new QLabel(text("휴대폰 카메라로 찍어 여세요"));
    title->setObjectName(QStringLiteral("qrTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // A title longer than the code wraps under it rather than running past the window's edges.
    // The wrapping labels take the code's whole width, the width their height is counted at.
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    title->setMaximumWidth(kCodeSize);
    stack->addWidget(title);

    auto* code = new QLabel;
    code->setObjectName(QStringLiteral("qrCode"));
    code->setFixedSize(kCodeSize, kCodeSize);
    const QImage image = qr(url, kCodeSize);
    // Nearest-pixel scaling keeps the modules sharp for the camera; a failed code leaves the
    // place empty and the address below still readable.
    if (!image.isNull())
        code->setPixmap(QPixmap::fromImage(
            image.scaled(kCodeSize, kCodeSize, Qt::KeepAspectRatio, Qt::FastTransformation)));
    stack->addWidget(code, 0, Qt::AlignHCenter);

    auto* address = new QLabel(
        text("같은 와이파이에서만 열려요. 주소를 남에게 보내지 마세요.") + u'\n' +
        LF(QStringLiteral("이 컴퓨터의 주소: {0} ({1})"), lan.address, lan.interfaceName) + u'\n' +
        url);
    address->setTextFormat(Qt::PlainText);
    address->setObjectName(QStringLiteral("qrAddress"));
    QFont small = address->font();
    small.setPixelSize(11);
    address->setFont(small);
    address->setForegroundRole(QPalette::PlaceholderText);
    address->setAlignment(Qt::AlignHCenter);
    address->setWordWrap(true);
    address->setMaximumWidth(kCodeSize);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(address);

    window.setWindowTitle(text("휴대폰 연결"));
    // As tall as the texts of this language need at the window's width (counted from the
    // labels: the layout leaves out children that are not shown yet).
    const QMargins margins = stack->contentsMargins();
    window.setFixedSize(kWindowWidth, margins.top() + title->heightForWidth(kCodeSize) +
                                          stack->spacing() + kCodeSize + stack->spacing() +
                                          address->heightForWidth(kCodeSize) + margins.bottom());
}

} // namespace

void AppDelegate::showQR() {
    // Opened, never run: a nested loop would run the tap's effects and the network handlers
    // inside it.
    auto alert = [](const QString& message, const QString& informative) {
        auto* box =
            new QMessageBox(QMessageBox::Warning, text("휴대폰 연결"), message, QMessageBox::Ok);
        box->setObjectName(QStringLiteral("qrAlert"));
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(informative);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    };
    // A code for a server that is not ours to listen would send the phone to whatever holds
    // the port (another user's copy).
    if (const auto& failure = remote().listenFailure()) {
        alert(text("휴대폰 연결 서버를 열지 못했어요"), failure->text());
        return;
    }
    const std::optional<platform::NetAddress> lan = Remote::lanInterface();
    if (!lan) {
        alert(text("와이파이 주소를 못 찾았어요"),
              text("컴퓨터와 휴대폰이 같은 와이파이에 있는지 확인해 주세요."));
        return;
    }
    if (!qrWindow_) {
        qrWindow_ = new QRWindow([this] {
            const std::optional<platform::NetAddress> now = Remote::lanInterface();
            if (qrWindow_ && now) fill(*qrWindow_, remote().urlFor(now->address), *now);
        });
        qrWindow_->setObjectName(QStringLiteral("qrWindow"));
    }
    // Built again from the current address every time: a renewed token changes it.
    fill(*qrWindow_, remote().urlFor(lan->address), *lan);
    if (const QScreen* screen = qrWindow_->screen()) {
        const QRect area = screen->availableGeometry();
        qrWindow_->move(area.center() - QPoint(qrWindow_->width() / 2, qrWindow_->height() / 2));
    }
    qrWindow_->show();
    qrWindow_->raise();
    qrWindow_->activateWindow();
}

void AppDelegate::renewToken() {
    remote().renewToken();
    if (qrWindow_ && qrWindow_->isVisible()) showQR();
}

} // namespace lark
