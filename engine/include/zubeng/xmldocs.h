// The engine's XML documents: monitors, failover rules, the set-cluster-info
// request, transformation rules, peers, preferred peers and resource scripts,
// each with its reader and writer.
//
// Writers escape every text (so values holding markup or "]]>" survive) and
// readers decode it; a document stored in a directory value is wrapped in one
// CDATA section, which the readers take off again. Strings read into records
// come from ZUBLIB_Alloc and go with the record. Readers fill the record as
// far as the document went; on a non-zero result the caller discards it.
//
// Readers return 0, 1001 for a malformed document or a missing required
// element (parse failures of the SAX readers are logged), 1006 for a name
// over 128 characters, 1007 when memory runs out.
#pragma once

#include <stdint.h>

#include <string>

#include "zub/zubrecords.h"

extern "C" {

// ---- Monitor: <monitor enabled="true" platform="all"><name/><parameter/>
// <clusters><cluster/>...</clusters><indicationMax/><looksAlive/><isAlive/></monitor>
uint32_t ZUBLIB_ParseMonitorXML(const char* text, _XZUBMONITOR* monitor);
// The document (free it with free), or null when it cannot be made (no
// memory, or a text that XML cannot carry). A non-zero escapeQuotes puts a
// backslash before each quote around an attribute value.
char* ZUBLIB_MonitorToXML(const _XZUBMONITOR* monitor, int escapeQuotes);
// strlen of what ZUBLIB_MonitorToXML makes; 0 when it cannot make it.
unsigned long ZUBLIB_MonitorXMLLength(const _XZUBMONITOR* monitor, int escapeQuotes);

// ---- Failover rule: <rule><cluster/><constructs><construct type="" operator="">
// <monitor/><value/></construct>...</constructs></rule>
// Constructs come out of the reader in the reverse of their document order.
uint32_t ZUBLIB_ParseRuleXML(const char* text, _XZUBRULE* rule);
char* ZUBLIB_RuleToXML(const _XZUBRULE* rule, int escapeQuotes);
unsigned long ZUBLIB_RuleXMLLength(const _XZUBRULE* rule, int escapeQuotes);

// ---- Set-cluster-info request: the content of a zubRequest element (one or
// more elements) applied to a cluster record: the enabled flag, the
// transformation rules (replaced), the failover flag, monitors and rules
// (replaced, or added to with operation="add").
uint32_t ZUBLIB_ParseSetClusterInfoXML(const char* text, _XZUBCLUSTER* cluster);

// ---- Element documents, read within `length` bytes from their first element.
// <xform><search regex="true|false"/><replace/><description/><key/></xform>:
// without a key the rule gets a new identifier.
uint32_t ZUBLIB_ParseXformXml(const void* text, unsigned long length, _XZUBXFORM* xform);
// <peer><cluster/><address/></peer>
uint32_t ZUBLIB_ParsePeerXml(const void* text, unsigned long length, _XZUBPEER* peer);
// <peer><cluster/><preference/></peer>: the preference is a decimal number
// (surrounding white space allowed, at most 2147483647); without it the
// preference is 0xFFFFFFFF (-1, none).
uint32_t ZUBLIB_ParseResourcePeerXml(const void* text, unsigned long length,
                                     _XZUBRESOURCEPEER* peer);

// ---- Resource script: <pexa><name/><description/><key/><cimom/><scheme/>
// <namespace/><port/><order/><flags/><principle/><credentials/><script/>
// <params><param><name/><value/></param>...</params></pexa>
//
// In the directory the credentials are protected with the secret store:
// the writer puts the protected blob, as hexadecimal text, into
// <credentials protected="true">; the reader unprotects such an element
// (1014 when it cannot) and takes any other credentials text as it is. The
// record always holds them in their plain (Base64) form. Parameters come out
// of the reader in the reverse of their document order.
uint32_t ZUBENG_ParseScriptDataXml(const void* text, unsigned long length, _XZUBSCRIPTDATA* script);
// An upper bound of the length of ZUBENG_FormatScriptXml's text (without its
// terminating zero); 0 when the script cannot be written.
unsigned long ZUBENG_GetScriptXmlLength(const _XZUBSCRIPTDATA* script);
// The script's directory value, "<![CDATA[<pexa>...</pexa>]]>", into buffer.
// 1006 for a null argument or a text XML cannot carry, 1009 when size is not
// above ZUBENG_GetScriptXmlLength, 1000 when the credentials cannot be
// protected.
uint32_t ZUBENG_FormatScriptXml(char* buffer, unsigned long size, const _XZUBSCRIPTDATA* script);
}

// ---- Writers of the other directory values (documents without the CDATA
// wrapper; 0, 1006 for a null argument or a text XML cannot carry, 1007).
// <xform><search regex="true|false">..</search><replace>..</replace>
// <description>..</description></xform> (no key)
uint32_t ZUBENG_FormatXformXml(const _XZUBXFORM* xform, std::string* document);
// <peer><cluster>..</cluster><address>..</address></peer>
uint32_t ZUBENG_FormatPeerXml(const _XZUBPEER* peer, std::string* document);
// <peer><cluster>..</cluster><preference>n</preference></peer>; a preference
// above 2147483647 (none) is written as 0.
uint32_t ZUBENG_FormatResourcePeerXml(const _XZUBRESOURCEPEER* peer, std::string* document);

// Element content escaped (& < > and carriage returns); throws
// std::invalid_argument for a character that XML cannot carry.
std::string ZUBENG_XmlEscape(const char* text);
// "<![CDATA[" + text + "]]>", a "]]>" inside split across two sections, so
// that the directory gives back exactly `text`.
std::string ZUBENG_CdataWrap(const std::string& text);
