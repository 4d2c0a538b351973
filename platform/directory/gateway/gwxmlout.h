// How the response document writes what it got from the directory and from
// the request: escaped attribute values and texts, values as CDATA or
// base64, result codes with their names.
#pragma once

#include <string>

// True when the bytes are UTF-8 text of characters XML can carry.
bool XmlSafe(const std::string& s);
// True when the bytes are valid UTF-8 (any characters).
bool ValidUtf8(const std::string& s);
// For attribute values: & < > " and tab, line feed, carriage return escaped.
std::string EscapeAttribute(const std::string& s);
// For free text (messages): characters XML cannot carry are dropped.
std::string EscapeText(const std::string& s);
// One <value> element: CDATA (a "]]>" split across sections, a carriage
// return as a character reference between them), or base64 when the bytes
// are not text XML can carry.
void AppendValue(std::string& out, const std::string& raw);
// <resultCode code="N" descr="name"/> and <errorMessage> when there is one.
void AppendResult(std::string& out, int code, const std::string& message);
// "<tag>" or "<tag matchedDN=...>" when the matched name is worth writing.
void AppendResponseOpen(std::string& out, const char* tag, const std::string& matched);
// A quoted, ASCII-only rendering of a name for diagnostics: non-ASCII and
// control characters as \x.., \u...., \U........ escapes.
std::string QuoteAscii(const std::string& s);
