#include "remote/ListenFailure.h"

#include <QTcpServer>

#include "engine/AppText.h"

namespace lark {

ListenFailure ListenFailure::of(const QTcpServer& server, uint16_t port) {
    ListenFailure f;
    f.port = port;
    f.kind =
        server.serverError() == QAbstractSocket::AddressInUseError ? Kind::portTaken : Kind::other;
    f.systemText = server.errorString();
    return f;
}

QString ListenFailure::text() const {
    switch (kind) {
    case Kind::portTaken:
        return LF(QStringLiteral("포트 {0}을(를) 다른 프로그램이 이미 쓰고 있어요. 이 컴퓨터의 "
                                 "다른 사용자가 켠 라크스핀들일 수 있어요."),
                  QString::number(port));
    case Kind::noPort:
        return LF(QStringLiteral("설정 파일의 remotePort {0} 다음에 쓸 포트가 없어요."),
                  QString::number(port));
    case Kind::other:
        break;
    }
    return LF(QStringLiteral("포트 {0}을(를) 열지 못했어요: {1}"), QString::number(port),
              systemText);
}

} // namespace lark
