/*
 * Maps each cause of an http::Reason to the short phrase the windows show in a tooltip.
 * PagesFailureText gives that same phrase for the reason a list of pages ended on.
 */
#include "gui/ReasonText.h"

namespace orvane {

QString ReasonText(const http::Reason& reason) {
  using http::Cause;
  // Status is the only cause whose text carries a value, so a reason with status 404 reads 服务器返回
  // HTTP 404.
  switch (reason.cause) {
    case Cause::Status: return QStringLiteral("服务器返回 HTTP %1").arg(reason.status);
    case Cause::BadAddress: return QStringLiteral("地址无效");
    case Cause::CannotConnect: return QStringLiteral("无法连接服务器");
    case Cause::CertificateUntrusted: return QStringLiteral("服务器证书不受信任");
    case Cause::CertificateExpired: return QStringLiteral("服务器证书已过期");
    case Cause::CertificateWrongName: return QStringLiteral("服务器证书不属于该网站");
    case Cause::TimedOut: return QStringLiteral("连接超时");
    case Cause::TooSlow: return QStringLiteral("传输过慢");
    case Cause::NoAnswer: return QStringLiteral("服务器无响应");
    case Cause::BrokeOff: return QStringLiteral("数据传输中断");
    case Cause::TooLarge: return QStringLiteral("应答数据过大");
    case Cause::TooManyRedirects: return QStringLiteral("重定向次数过多");
    case Cause::NotWanted: return QStringLiteral("应答不是所需的内容");
    case Cause::NotAPage: return QStringLiteral("应答不是列表页面");
    case Cause::Encoded: return QStringLiteral("应答经过压缩，不是音频");
    case Cause::NoSpace: return QStringLiteral("磁盘空间不足");
    case Cause::WriteFailed: return QStringLiteral("文件无法写入");
    // None, Other and any cause left out of the switch fall through to the generic 请求失败 after it,
    // so the result is never empty.
    case Cause::None:
    case Cause::Other: break;
  }
  return QStringLiteral("请求失败");
}

QString PagesFailureText(const PagesEnd& end) { return ReasonText(end.reason); }

}  // namespace orvane
