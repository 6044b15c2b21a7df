#pragma once
// Addresses as the workers use them: kept as written, split and resolved as RFC 3986 says, encoded
// only on the wire. Scheme and host compare without regard to letter case; path and query as written.
#include "net/HttpError.h"

#include <string>
#include <string_view>

// The parts of an address that the dialog shows and uses.
struct TURI {
  std::string Protocol, Host, Port, Path, Document, Params;
  std::string UserInfo;  // "user:password" as written; never part of the full address
  static TURI Parse(const std::string& Address);
  // Scheme, "://", host, ":port" unless the port is empty or 80, path, document name and query.
  std::string GetFullURI() const;
};

// The first http or https link in Text, its scheme in any letter case: from the scheme up to the first
// blank, control character or full-width punctuation mark ("。", "，", "）", "》"…), or the end of the
// text, without the ASCII punctuation that ends the sentence around it (a final ".", ",", "!", "?",
// quote, and a ")" or "]" not opened inside the link). Empty when Text holds none.
std::string FindLink(std::string_view Text);

// Target (absolute or relative, as written in a link or a Location header) resolved against Base as
// text: scheme and host in lower case, nothing else encoded or decoded, the fragment dropped. Raises
// EHttpError unless the result is an http or https address.
std::string ResolveAddress(const std::string& Base, const std::string& Target);
// The address as it goes on the wire: spaces, controls and bytes beyond ASCII percent-encoded, escapes
// already there kept. Raises EHttpError for an address that still cannot be parsed.
std::string WireAddress(const std::string& Address);
// The address with leading and trailing blanks and control characters taken off, as an address bar
// does with what is pasted into it.
std::string TrimAddress(const std::string& Address);
// To, carrying From's user name and password when To has none of its own and goes to the same scheme,
// host and port; otherwise To as it is. Credentials never follow a link to another place.
std::string CarryUserInfo(const std::string& From, const std::string& To);
