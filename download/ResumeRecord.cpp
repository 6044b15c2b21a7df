/*
 * Stores and reads back the small text record that lets a partial download go on. Write puts down
 * a magic line and then one "key value" line for each field; Read checks the opened file, the
 * magic line and the required fields in turn. A failure at any step gives nullopt or false, so a
 * caller never gets a half-filled record.
 */
#include "download/ResumeRecord.h"

#include <QCryptographicHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <sstream>

namespace {

constexpr std::string_view Magic = "ZhuQingTing_QRCode resume 1";

// A line break inside a value would let its remainder be read back as another key.
bool OneLine(const std::string& Value) { return Value.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::string TResumeRecord::SourceDigest(const std::string& Address) {
  return QCryptographicHash::hash(QByteArray::fromStdString(Address), QCryptographicHash::Sha256).toHex().toStdString();
}

std::optional<TResumeRecord> TResumeRecord::Read(const std::string& Path) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return std::nullopt;
  // Only a record this user wrote and nobody else can change: it says where the rest comes from.
  struct stat Info {};
  // Asked of the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_nlink != 1 || Info.st_uid != ::geteuid() ||
      (Info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(Fd);
    return std::nullopt;
  }
  std::array<char, 16384> Buffer{};
  const ssize_t Length = ::read(Fd, Buffer.data(), Buffer.size());
  ::close(Fd);
  if (Length <= 0) return std::nullopt;
  std::istringstream Lines(std::string(Buffer.data(), static_cast<size_t>(Length)));
  std::string Line;
  TResumeRecord Record;
  if (!std::getline(Lines, Line) || Line != Magic) return std::nullopt;
  while (std::getline(Lines, Line)) {
    // Only the first space divides, so a validator such as "Wed, 21 Oct" stays whole.
    const auto Space = Line.find(' ');
    const std::string Key = Line.substr(0, Space), Value = Space == std::string::npos ? "" : Line.substr(Space + 1);
    if (Key == "source") Record.Source = Value;
    if (Key == "address") Record.Address = Value;
    if (Key == "validator") Record.Validator = Value;
    if (Key == "link") Record.Link = Value;
  }
  // Link may be missing: Write leaves it out when it is empty.
  if (Record.Source.empty() || Record.Address.empty() || Record.Validator.empty()) return std::nullopt;
  return Record;
}

bool TResumeRecord::Write(const std::string& Path) const {
  if (!OneLine(Source) || !OneLine(Address) || !OneLine(Validator) || !OneLine(Link)) return false;
  std::string Text =
      std::string(Magic) + "\nsource " + Source + "\naddress " + Address + "\nvalidator " + Validator + "\n";
  if (!Link.empty()) Text += "link " + Link + "\n";
  // O_EXCL fails when anything exists at Path, so the old record must go first.
  Remove(Path);
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (Fd < 0) return false;
  const bool Written = ::write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  ::close(Fd);
  if (!Written) Remove(Path);
  return Written;
}

void TResumeRecord::Remove(const std::string& Path) { ::unlink(Path.c_str()); }
