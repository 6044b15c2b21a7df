#pragma once
// The file name a download is offered under, and what its answer says of its kind.
#include "net/HttpClient.h"

#include <QByteArrayView>
#include <QString>

#include <string>

// Bytes of a name as they stand: UTF-8 where they are valid UTF-8, otherwise GB18030 (the code page of
// the users this program is written for), otherwise ISO-8859-1.
QString LocalText(QByteArrayView Bytes);

// The name a Content-Disposition value gives (RFC 6266), with or without its disposition type:
// filename* (RFC 8187, in any charset ICU knows: UTF-8, GBK, windows-1252...) before its RFC 2231
// sections (filename*0, filename*1*...) before filename; filename as RFC 2047 encoded words or
// percent-escaped UTF-8, else its raw bytes read as LocalText says. Empty when it gives none, or
// when filename claims an encoding it does not follow.
QString DispositionFileName(std::string_view Disposition);

// A name that can be saved: its last path part (after a slash or a backslash), without control or
// format characters (bidirectional overrides), surrounding blanks or leading dots (no hidden file), at most 255
// bytes of UTF-8 (an overlong name is cut at a character, its extension kept). Empty when nothing
// usable remains.
QString SafeFileName(const QString& Name);

// The name offered for the final answer, made safe: the server's (Content-Disposition), else (none, or
// nothing usable in it) the document name of the final address with its percent-escapes decoded.
QString OfferedName(const THttpAnswer& Answer, const TURI& URL);

// An HTML page the server shows, not a file it hands out: text/html or application/xhtml+xml, and not
// marked as an attachment.
bool IsWebPage(const THttpAnswer& Answer);
