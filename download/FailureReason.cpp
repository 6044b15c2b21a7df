/*
 * Turns a failed HTTP exchange into one short Chinese line: the kind of failure picks a fixed
 * sentence, and only a status failure is composed, from its number and a phrase.
 */
#include "download/FailureReason.h"

#include <cerrno>
#include <cstring>

namespace {
// The standard reason phrase, for an answer that gave none (HTTP/2).
const char* StandardPhrase(long Status) {
  switch (Status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

std::string StatusReason(const EHttpError& Failure) {
  // The fallback tests the raw phrase, before the filter below, so a 404 whose phrase is wholly
  // non-ASCII shows the number alone, not "Not Found".
  std::string Phrase = Failure.Phrase.empty() ? StandardPhrase(Failure.Status) : Failure.Phrase;
  // The phrase is the server's: only printable ASCII of a sensible length reaches the status line.
  std::string Shown;
  // Bytes of multi-byte characters drop out whether char is signed (negative, below 0x20) or
  // unsigned (above 0x7F). The limit counts kept characters, not those read.
  for (const char C : Phrase)
    if (C >= 0x20 && C < 0x7F && Shown.size() < 40) Shown += C;
  std::string Text = "服务器回答 " + std::to_string(Failure.Status);
  return Shown.empty() ? Text : Text + " " + Shown;
}
}  // namespace

std::string FailureReason(const EHttpError& Failure) {
  switch (Failure.Kind) {
    case THttpFailure::Status: return StatusReason(Failure);
    case THttpFailure::Address: return "不是可以下载的地址";
    case THttpFailure::Loop: return "地址不断跳转,没有结果";
    case THttpFailure::Timeout: return "连接超时";
    case THttpFailure::Resolve: return "找不到服务器";
    case THttpFailure::Connect: return "无法连接服务器";
    case THttpFailure::Certificate: return "证书不受信任";
    case THttpFailure::ProxyAuth: return "代理要求身份验证";
    case THttpFailure::Lost: return "连接中断";
    case THttpFailure::Write:
      // Errno matters only for this kind; an exceeded quota reads the same as a full disk.
      if (Failure.Errno == ENOSPC || Failure.Errno == EDQUOT) return "磁盘已满";
      return "无法写入文件";
    case THttpFailure::Other: break;
  }
  // Reached by Other, and by a value that matches no case.
  return "网络错误";
}
