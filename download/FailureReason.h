#pragma once
// Why a resolution or a download failed, in the few words the dialog's status line shows.
#include "net/HttpError.h"

#include <string>

// UTF-8 text: "服务器回答 404 Not Found", "连接超时", "证书不受信任", "代理要求身份验证", "磁盘已满"...
std::string FailureReason(const EHttpError& Failure);

// What the download worker says when the file cannot even be started.
namespace TargetFailure {
inline constexpr const char* FolderGone = "目标文件夹已不存在";
inline constexpr const char* InUse = "同一文件正在下载";
inline constexpr const char* ReservedName = "文件名不能以 .zqtpart 或 .zqtinfo 结尾";
inline constexpr const char* NotWritable = "无法写入保存路径";
inline constexpr const char* NotPlaced = "无法把文件放到保存路径";
}  // namespace TargetFailure
