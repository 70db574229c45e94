// The phone-connection window: the phone page's address as a QR code to photograph, and
// the address itself to read.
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

QString text(const char* korean) {
    return AppText::localized(QString::fromUtf8(korean));
}

} // namespace

void AppDelegate::showQR() {
    const std::optional<QString> url = remote().url();
    if (!url) {
        // Opened, never run: a nested loop would run the tap's effects and the network
        // handlers inside it.
        auto* alert = new QMessageBox(QMessageBox::Warning, text("휴대폰 연결"),
                                      text("와이파이 주소를 못 찾았어요"), QMessageBox::Ok);
        alert->setObjectName(QStringLiteral("qrAlert"));
        alert->setInformativeText(text("컴퓨터와 휴대폰이 같은 와이파이에 있는지 확인해 주세요."));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setModal(false);
        alert->show();
        return;
    }
    if (!qrWindow_) {
        qrWindow_ =
            new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        qrWindow_->setObjectName(QStringLiteral("qrWindow"));
        qrWindow_->setFixedSize(296, 380);
    }
    // Built again from the current address every time: a renewed token changes it.
    delete qrWindow_->layout();
    for (QWidget* child : qrWindow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    auto* stack = new QVBoxLayout(qrWindow_);
    stack->setSpacing(10);
    stack->setContentsMargins(18, 18, 18, 18);

    auto* title = new QLabel(text("휴대폰 카메라로 찍어 여세요"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    stack->addWidget(title, 0, Qt::AlignHCenter);

    auto* code = new QLabel;
    code->setObjectName(QStringLiteral("qrCode"));
    code->setFixedSize(kCodeSize, kCodeSize);
    const QImage image = qr(*url, kCodeSize);
    // Nearest-pixel scaling keeps the modules sharp for the camera; a failed code leaves the
    // place empty and the address below still readable.
    if (!image.isNull())
        code->setPixmap(QPixmap::fromImage(
            image.scaled(kCodeSize, kCodeSize, Qt::KeepAspectRatio, Qt::FastTransformation)));
    stack->addWidget(code, 0, Qt::AlignHCenter);

    auto* address =
        new QLabel(text("같은 와이파이에서만 열려요. 주소를 남에게 보내지 마세요.") + u'\n' + *url);
    address->setObjectName(QStringLiteral("qrAddress"));
    QFont small = address->font();
    small.setPixelSize(11);
    address->setFont(small);
    address->setForegroundRole(QPalette::PlaceholderText);
    address->setAlignment(Qt::AlignHCenter);
    address->setWordWrap(true);
    address->setMaximumWidth(kCodeSize);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(address, 0, Qt::AlignHCenter);

    qrWindow_->setWindowTitle(text("휴대폰 연결"));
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
