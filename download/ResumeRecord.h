#pragma once
// What a partial file needs for a later download to go on from where it stopped: which download it
// belongs to, the final address its bytes came from, the validator that names their version, and the
// code's link, which can be resolved again when that address has expired.
// Kept in a small file of the user's beside the partial file; the address is written without the
// link's user name and password, and the link itself only as a digest.
#include <optional>
#include <string>

struct TResumeRecord {
  std::string Source;     // SourceDigest of the address the download was started for
  std::string Address;    // the final address
  std::string Validator;  // a strong ETag or a Last-Modified date, for If-Range
  std::string Link;       // the code's link the address was resolved from, without user name and password

  static std::string SourceDigest(const std::string& Address);
  // Nothing for a record that is not a plain file of this user's that only this user can write.
  static std::optional<TResumeRecord> Read(const std::string& Path);
  // Replaces the record at Path (never following a link there); false when it cannot be written.
  bool Write(const std::string& Path) const;
  static void Remove(const std::string& Path);
};
