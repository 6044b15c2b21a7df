#include "download/OfferedName.h"

#include <QList>
#include <QStringDecoder>

#include <optional>
#include <vector>

namespace {

constexpr qsizetype NameMax = 255;      // bytes in one file name on the usual file systems
constexpr qsizetype ExtensionMax = 32;  // longer "extensions" are part of the name, not kept whole

std::optional<QString> Decoded(QStringDecoder&& Decoder, QByteArrayView Bytes) {
  QString Result = Decoder.decode(Bytes);
  if (!Decoder.isValid() || Decoder.hasError()) return std::nullopt;
  return Result;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// %XX escapes turned into their bytes; a "%" that starts no escape stays as it is.
QByteArray PercentDecoded(std::string_view Text) {
  QByteArray Bytes;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '%' && I + 2 < Text.size() && HexDigit(Text[I + 1]) >= 0 && HexDigit(Text[I + 2]) >= 0) {
      Bytes += static_cast<char>(HexDigit(Text[I + 1]) * 16 + HexDigit(Text[I + 2]));
      I += 2;
    } else {
      Bytes += Text[I];
    }
  }
  return Bytes;
}

std::string_view TrimmedView(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Result;
}

struct TParameter {
  std::string Name, Value;
};

// A header value split as "type; name=value; name="quoted value"", the quotes and their escapes taken off.
class TParameterList {
public:
  explicit TParameterList(std::string_view Text) {
    const auto End = Text.find(';');
    FType = Lower(TrimmedView(Text.substr(0, End)));
    // A value without its type ("filename=a.pdf", as real servers send it) starts with a parameter.
    if (FType.find('=') != std::string::npos) {
      FType.clear();
      ReadOne(Text, 0);
    }
    for (size_t At = End; At != std::string_view::npos && At < Text.size();) At = ReadOne(Text, At + 1);
  }
  const std::string& Type() const { return FType; }
  const std::string* Find(std::string_view Name) const {
    for (const TParameter& P : FParameters)
      if (P.Name == Name) return &P.Value;
    return nullptr;
  }
  // An RFC 2231 value in sections, "name*0", "name*1*"...: the sections from 0 on, in order, as long
  // as none is missing; each with whether it is escaped ("*N*"). Empty when there is no "name*0".
  std::vector<std::pair<std::string, bool>> Sections(std::string_view Name) const {
    std::vector<std::pair<std::string, bool>> Result;
    for (bool Found = true; Found;) {
      Found = false;
      const std::string Plain = std::string(Name) + "*" + std::to_string(Result.size());
      for (const TParameter& P : FParameters) {
        if (P.Name != Plain && P.Name != Plain + "*") continue;
        Result.emplace_back(P.Value, P.Name.back() == '*');
        Found = true;
        break;
      }
    }
    return Result;
  }

private:
  // Reads the parameter that starts at At; returns where the next ";" stands, or npos.
  size_t ReadOne(std::string_view Text, size_t At) {
    const auto Equals = Text.find('=', At), Semicolon = Text.find(';', At);
    if (Equals == std::string_view::npos || Equals > Semicolon) return Semicolon;
    TParameter P{Lower(TrimmedView(Text.substr(At, Equals - At))), {}};
    size_t I = Equals + 1;
    while (I < Text.size() && (Text[I] == ' ' || Text[I] == '\t')) ++I;
    if (I < Text.size() && Text[I] == '"') {
      for (++I; I < Text.size() && Text[I] != '"'; ++I) {
        if (Text[I] == '\\' && I + 1 < Text.size()) ++I;
        P.Value += Text[I];
      }
      FParameters.push_back(std::move(P));
      return Text.find(';', I);
    }
    const auto Next = Text.find(';', I);
    P.Value = std::string(TrimmedView(Text.substr(I, Next == std::string_view::npos ? Next : Next - I)));
    FParameters.push_back(std::move(P));
    return Next;
  }

  std::string FType;
  std::vector<TParameter> FParameters;
};

// Bytes in the charset a header names (UTF-8, ISO-8859-1, GBK, GB18030, windows-1252, EUC-JP and the
// others ICU knows); nothing for a charset unknown here or bytes that are not of it.
std::optional<QString> InCharset(const std::string& Charset, const QByteArray& Bytes) {
  if (Charset == "utf-8") return Decoded(QStringDecoder(QStringDecoder::Utf8), Bytes);
  if (Charset == "iso-8859-1") return QString::fromLatin1(Bytes);
  return Decoded(QStringDecoder(Charset.c_str()), Bytes);
}

// An RFC 8187 value, charset'language'escaped-bytes; nothing for a charset unknown here or bytes that
// are not of their charset.
std::optional<QString> ExtendedValue(const std::string& Value) {
  const auto First = Value.find('\''), Second = First == std::string::npos ? First : Value.find('\'', First + 1);
  if (Second == std::string::npos) return std::nullopt;
  return InCharset(Lower(Value.substr(0, First)), PercentDecoded(std::string_view(Value).substr(Second + 1)));
}

// An RFC 2231 value given in sections: the escaped ones joined into one extended value (the first
// names the charset), the plain ones taken as they stand.
std::optional<QString> SectionedValue(const std::vector<std::pair<std::string, bool>>& Sections) {
  if (Sections.empty()) return std::nullopt;
  if (!Sections.front().second) {
    std::string Joined;
    for (const auto& [Value, Escaped] : Sections) Joined += Value;
    return LocalText(QByteArrayView(Joined));
  }
  std::string Joined;
  for (const auto& [Value, Escaped] : Sections) {
    if (!Escaped) {
      for (const char C : Value) Joined += C == '%' ? std::string("%25") : std::string(1, C);
    } else {
      Joined += Value;
    }
  }
  return ExtendedValue(Joined);
}

// A name as servers send it in a plain filename: percent-escaped UTF-8 ("%E5%BE%AE.apk"), or one or
// more RFC 2047 encoded words ("=?UTF-8?B?...?="), decoded as browsers do where that gives valid
// text; otherwise its bytes as they are.
std::optional<QString> EncodedWords(std::string_view Value) {
  QString Result;
  bool Any = false;
  while (!(Value = TrimmedView(Value)).empty()) {
    if (!Value.starts_with("=?")) return std::nullopt;
    const auto Q1 = Value.find('?', 2), Q2 = Q1 == std::string_view::npos ? Q1 : Value.find('?', Q1 + 1);
    const auto End = Q2 == std::string_view::npos ? Q2 : Value.find("?=", Q2 + 1);
    if (End == std::string_view::npos || Q2 != Q1 + 2) return std::nullopt;
    const std::string Charset = Lower(Value.substr(2, Q1 - 2));
    const char Encoding = static_cast<char>(Value[Q1 + 1] | 0x20);
    const QByteArray Text = QByteArray(Value.data() + Q2 + 1, static_cast<qsizetype>(End - Q2 - 1));
    QByteArray Bytes;
    if (Encoding == 'b') {
      const auto Decoding = QByteArray::fromBase64Encoding(Text, QByteArray::AbortOnBase64DecodingErrors);
      if (!Decoding) return std::nullopt;
      Bytes = *Decoding;
    } else if (Encoding == 'q') {
      Bytes = PercentDecoded(QByteArray(Text).replace('_', ' ').replace('=', '%').toStdString());
    } else {
      return std::nullopt;
    }
    const auto Part = InCharset(Charset, Bytes);
    if (!Part) return std::nullopt;
    Result += *Part;
    Any = true;
    Value.remove_prefix(End + 2);
  }
  if (!Any) return std::nullopt;
  return Result;
}

// A plain filename decoded; empty where it claims an encoding it does not follow (encoded words that
// do not decode, escapes that are not UTF-8), so that the address's name is offered instead of the
// raw "=?...?=" or "%D6%D0".
QString PlainFileName(const std::string& Value) {
  if (auto Words = EncodedWords(Value)) return *Words;
  const std::string_view Trimmed = TrimmedView(Value);
  if (Trimmed.starts_with("=?") && Trimmed.ends_with("?=")) return {};
  const QByteArray Unescaped = PercentDecoded(Value);
  if (Unescaped != QByteArray::fromStdString(Value)) {
    auto Text = Decoded(QStringDecoder(QStringDecoder::Utf8), Unescaped);
    return Text ? *Text : QString();
  }
  return LocalText(QByteArrayView(Value));
}

// Cuts Name to at most NameMax bytes of UTF-8 at a character boundary, keeping its extension.
QString CutToLength(const QString& Name) {
  if (Name.toUtf8().size() <= NameMax) return Name;
  const qsizetype Dot = Name.lastIndexOf(QLatin1Char('.'));
  QString Extension = Dot > 0 ? Name.mid(Dot) : QString();
  if (Extension.toUtf8().size() > ExtensionMax) Extension.clear();
  const QString Stem = Name.left(Name.size() - Extension.size());
  qsizetype Room = NameMax - Extension.toUtf8().size();
  QString Kept;
  for (const uint Code : Stem.toUcs4()) {
    const char32_t Point = Code;
    const QString Character = QString::fromUcs4(&Point, 1);
    Room -= Character.toUtf8().size();
    if (Room < 0) break;
    Kept += Character;
  }
  return Kept + Extension;
}

}  // namespace

QString LocalText(QByteArrayView Bytes) {
  if (auto Text = Decoded(QStringDecoder(QStringDecoder::Utf8), Bytes)) return *Text;
  if (auto Text = Decoded(QStringDecoder("GB18030"), Bytes)) return *Text;
  return QString::fromLatin1(Bytes);
}

QString DispositionFileName(std::string_view Disposition) {
  const TParameterList Parameters(Disposition);
  if (const std::string* Extended = Parameters.Find("filename*"))
    if (auto Name = ExtendedValue(*Extended)) return *Name;
  if (auto Name = SectionedValue(Parameters.Sections("filename"))) return *Name;
  if (const std::string* Plain = Parameters.Find("filename")) return PlainFileName(*Plain);
  return {};
}

QString SafeFileName(const QString& Name) {
  // The last part of a path, whether written for Linux or for Windows.
  const QString Last = Name.mid(std::max(Name.lastIndexOf(QLatin1Char('/')), Name.lastIndexOf(QLatin1Char('\\'))) + 1);
  // No control characters, and no format characters either: a right-to-left override shows
  // "photo_\u202Egnp.apk" as "photo_kpa.png".
  QString Part;
  for (const char32_t Code : Last.toUcs4()) {
    const QChar::Category Category = QChar::category(Code);
    if (Category != QChar::Other_Control && Category != QChar::Other_Format) Part += QString::fromUcs4(&Code, 1);
  }
  // A name with a leading dot is hidden in the file manager, and can replace a setting (".bashrc"):
  // the dots go, as browsers drop them; "." and ".." leave nothing.
  Part = Part.trimmed();
  while (Part.startsWith(QLatin1Char('.'))) Part.remove(0, 1);
  return CutToLength(Part.trimmed());
}

QString OfferedName(const THttpAnswer& Answer, const TURI& URL) {
  const QString ServerName = SafeFileName(DispositionFileName(Answer.ContentDisposition));
  if (!ServerName.isEmpty()) return ServerName;
  return SafeFileName(LocalText(PercentDecoded(URL.Document)));
}

bool IsWebPage(const THttpAnswer& Answer) {
  const TParameterList Type(Answer.ContentType);
  const bool Html = Type.Type() == "text/html" || Type.Type() == "application/xhtml+xml";
  return Html && TParameterList(Answer.ContentDisposition).Type() != "attachment";
}
