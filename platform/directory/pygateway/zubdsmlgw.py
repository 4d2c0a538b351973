"""DSML v2 gateway: the work behind dsmlv2.py (see there)."""

import sys

# Lean start, since one process serves one request: no site module (-S), no
# os module (posix is already loaded), and the LDAP binding's C module without
# the Python package around it. Only simple binds are used, so the SASL library
# is kept from loading its mechanism plugins.
import posix  # noqa: E402

posix.putenv(b"SASL_PATH", b"/nonexistent")
sys.path.append("/usr/lib/python3/dist-packages")

import binascii  # noqa: E402
import pyexpat  # noqa: E402

import _ldap  # noqa: E402

EFFECTIVE_PRIVILEGES_OID = "1.3.6.1.4.1.32473.7.3.1"
RIGHT_READ = 0x2
RIGHT_WRITE = 0x4
ADMIN_GROUP_RDN = "cn=Administrators"

NS = ('xmlns="urn:oasis:names:tc:DSML:2:0:core" '
      'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
      'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"')

RESULT_NAMES = {
    0: "success", 1: "operationsError", 2: "protocolError", 3: "timeLimitExceeded",
    4: "sizeLimitExceeded", 7: "authMethodNotSupported", 8: "strongAuthRequired",
    11: "adminLimitExceeded", 12: "unavailableCriticalExtension",
    13: "confidentialityRequired", 16: "noSuchAttribute", 17: "undefinedAttributeType",
    18: "inappropriateMatching", 19: "constraintViolation", 20: "attributeOrValueExists",
    21: "invalidAttributeSyntax", 32: "noSuchObject", 34: "invalidDNSyntax",
    48: "inappropriateAuthentication", 49: "invalidCredentials",
    50: "insufficientAccessRights", 51: "busy", 52: "unavailable", 53: "unwillingToPerform",
    64: "namingViolation", 65: "objectClassViolation", 66: "notAllowedOnNonLeaf",
    67: "notAllowedOnRDN", 68: "entryAlreadyExists", 69: "objectClassModsProhibited",
    80: "other",
}

VERBOSE = False
USAGE = "usage: dsmlv2.py [-v] -i FILE\n"


def diag(text):
    if VERBOSE:
        sys.stderr.write("dsmlv2: %s\n" % text)


def warn(text):
    # Written whatever -v says: something the caller asked for is missing.
    sys.stderr.write("dsmlv2: %s\n" % text)


class GatewayError(Exception):
    """A failure outside LDAP: reported as an errorResponse of this type."""

    def __init__(self, kind, message):
        Exception.__init__(self, message)
        self.kind = kind
        self.message = message


# --- XML out -------------------------------------------------------------------

def esc_attr(s):
    return (s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("\t", "&#9;").replace("\n", "&#10;")
            .replace("\r", "&#13;"))


def esc_text(s):
    # Messages are free text: characters XML cannot carry are dropped.
    if not xml_safe(s):
        s = "".join(ch for ch in s if xml_safe(ch))
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\r", "&#13;")


def xml_safe(s):
    for ch in s:
        o = ord(ch)
        if (o < 0x20 and ch not in "\t\n\r") or o in (0xFFFE, 0xFFFF):
            return False
    return True


def value_xml(raw):
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    if text is None or not xml_safe(text):
        return ('<value xsi:type="xsd:base64Binary">%s</value>'
                % binascii.b2a_base64(raw, newline=False).decode())
    text = text.replace("]]>", "]]]]><![CDATA[>").replace("\r", "]]>&#13;<![CDATA[")
    return "<value><![CDATA[%s]]></value>" % text


def result_xml(code, message=None):
    out = ['<resultCode code="%d"' % code]
    if code in RESULT_NAMES:
        out.append(' descr="%s"' % RESULT_NAMES[code])
    out.append("/>")
    if message:
        out.append("<errorMessage>%s</errorMessage>" % esc_text(message))
    return "".join(out)


def response_open(tag, matched=None):
    # A matched name XML cannot carry is left out: it only helps a reader.
    if matched and xml_safe(matched):
        return '<%s matchedDN="%s">' % (tag, esc_attr(matched))
    return "<%s>" % tag


# --- XML in --------------------------------------------------------------------

class Node(object):
    __slots__ = ("tag", "attrs", "children", "text")

    def __init__(self, tag, attrs):
        self.tag = tag
        self.attrs = attrs
        self.children = []
        self.text = []

    def find(self, tag):
        for c in self.children:
            if c.tag == tag:
                return c
        return None

    def all(self, tag):
        return [c for c in self.children if c.tag == tag]

    def content(self):
        return "".join(self.text)

    def attr(self, name):
        # Attributes are matched by their local name (xsi:type -> type).
        for k, v in self.attrs.items():
            if k == name or k.endswith(":" + name):
                return v
        return None


def parse_request(data):
    root = []
    stack = []

    def start(name, attrs):
        node = Node(name.rpartition(":")[2], attrs)
        if stack:
            stack[-1].children.append(node)
        else:
            root.append(node)
        stack.append(node)

    def end(name):
        stack.pop()

    def chars(text):
        if stack:
            stack[-1].text.append(text)

    p = pyexpat.ParserCreate("UTF-8")
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = chars
    p.buffer_text = True
    try:
        p.Parse(data, True)
    except pyexpat.ExpatError as e:
        raise GatewayError("malformedRequest", "request is not well-formed XML: %s" % e)
    if not root or root[0].tag != "batchRequest":
        raise GatewayError("malformedRequest", "request is not a batchRequest")
    return root[0]


def value_bytes(node):
    text = node.content()
    if (node.attr("type") or "").endswith("base64Binary"):
        try:
            return binascii.a2b_base64("".join(text.split()))
        except binascii.Error:
            raise GatewayError("malformedRequest", "bad base64 value")
    return text.encode("utf-8")


# --- names -----------------------------------------------------------------------

def split_dn(dn):
    """The RDNs of a DN, split at commas that are neither escaped nor quoted."""
    parts, cur, quoted, i = [], [], False, 0
    while i < len(dn):
        ch = dn[i]
        if ch == "\\" and i + 1 < len(dn):
            cur.append(dn[i:i + 2])
            i += 2
            continue
        if ch == '"':
            quoted = not quoted
        if ch in ",;" and not quoted:
            parts.append("".join(cur).strip())
            cur = []
        else:
            cur.append(ch)
        i += 1
    parts.append("".join(cur).strip())
    return parts


def ldap_dn(dn):
    """Accepts the dotted form of the cluster services besides LDAP's."""
    if "," in dn or "." not in dn:
        return dn
    parts = dn.lstrip(".").split(".")
    for p in parts:
        t, sep, v = p.partition("=")
        if not sep or not v or not t or not (t[0].isalpha() and t.replace("-", "").isalnum()):
            return dn
    return ",".join(parts)


def filter_escape(s):
    return (s.replace("\\", "\\5c").replace("*", "\\2a").replace("(", "\\28")
            .replace(")", "\\29").replace("\0", "\\00"))


def filter_str(node):
    if node is None:
        return "(objectClass=*)"
    t = node.tag
    if t == "filter":
        if len(node.children) != 1:
            raise GatewayError("malformedRequest", "filter must hold one element")
        return filter_str(node.children[0])
    if t in ("and", "or"):
        return "(%s%s)" % ("&" if t == "and" else "|", "".join(filter_str(c) for c in node.children))
    if t == "not":
        if len(node.children) != 1:
            raise GatewayError("malformedRequest", "not must hold one element")
        return "(!%s)" % filter_str(node.children[0])
    if t == "present":
        return "(%s=*)" % attr_name(node)
    if t == "equalityMatch":
        v = node.find("value")
        if v is None:
            raise GatewayError("malformedRequest", "equalityMatch without value")
        raw = value_bytes(v)
        # Values are escaped byte by byte; text stays readable.
        try:
            text = filter_escape(raw.decode("utf-8"))
        except UnicodeDecodeError:
            text = "".join("\\%02x" % b for b in raw)
        return "(%s=%s)" % (attr_name(node), text)
    raise GatewayError("malformedRequest", "filter element %s is not supported" % t)


def attr_name(node):
    name = node.attrs.get("name", "")
    if not name or not all(c.isalnum() or c in "-;." for c in name):
        raise GatewayError("malformedRequest", "bad attribute name %r" % name)
    return name


# --- BER -------------------------------------------------------------------------

def ber_octet_strings(data):
    out, i = [], 0
    while i < len(data):
        if data[i] != 0x04 or i + 1 >= len(data):
            raise ValueError("expected OCTET STRING")
        n = data[i + 1]
        i += 2
        if n & 0x80:
            k = n & 0x7F
            if k == 0 or k > 4 or i + k > len(data):
                raise ValueError("bad length")
            n = int.from_bytes(data[i:i + k], "big")
            i += k
        if i + n > len(data):
            raise ValueError("value beyond the data")
        out.append(data[i:i + n])
        i += n
    return out


def ber_integer(n):
    length = max(1, (n.bit_length() + 8) // 8)
    return b"\x02" + bytes([length]) + n.to_bytes(length, "big", signed=True)


# --- the directory -------------------------------------------------------------

class Directory(object):
    def __init__(self, conf):
        self.conf = conf
        self.timeout = float(conf.get("timeout", "30"))
        self.l = None

    def conn(self):
        if self.l is not None:
            return self.l
        uri = self.conf.get("uri")
        if not uri:
            raise GatewayError("gatewayInternalError", "no uri in the configuration")
        try:
            l = _ldap.initialize(uri)
            l.set_option(_ldap.OPT_PROTOCOL_VERSION, 3)
            l.set_option(_ldap.OPT_NETWORK_TIMEOUT, self.timeout)
            l.set_option(_ldap.OPT_TIMEOUT, self.timeout)
            l.set_option(_ldap.OPT_REFERRALS, 0)
            binddn = self.conf.get("binddn", "")
            if binddn:
                m = l.simple_bind(binddn, self.conf.get("bindpw", ""), None, None)
                l.result4(m, 1, self.timeout, 0, 0, 0)
        except _ldap.INVALID_CREDENTIALS:
            raise GatewayError("authenticationFailed", "the directory refused the gateway's bind")
        except _ldap.LDAPError as e:
            info = e.args[0] if e.args and isinstance(e.args[0], dict) else {}
            raise GatewayError("couldNotConnect", "%s" % info.get("desc", e))
        self.l = l
        return l

    def wait(self, msgid):
        return self.conn().result4(msgid, 1, self.timeout, 0, 0, 0)


def ldap_failure(e):
    info = e.args[0] if e.args and isinstance(e.args[0], dict) else {}
    code = info.get("result")
    if code is None or code < 0:
        # Not a result of the server but of the client library: the server
        # cannot be reached (-1, -11) or the exchange broke off.
        kind = "couldNotConnect" if code in (-1, -11) else "other"
        raise GatewayError(kind, "%s" % info.get("desc", e))
    return code, info.get("info") or None, info.get("matched") or None


SCOPES = {"baseObject": _ldap.SCOPE_BASE, "singleLevel": _ldap.SCOPE_ONELEVEL,
          "wholeSubtree": _ldap.SCOPE_SUBTREE}
MODOPS = {"add": _ldap.MOD_ADD, "delete": _ldap.MOD_DELETE, "replace": _ldap.MOD_REPLACE}


def do_search(d, req):
    scope = SCOPES.get(req.attrs.get("scope", ""))
    if scope is None:
        raise GatewayError("malformedRequest", "bad scope")
    base = ldap_dn(req.attrs.get("dn", ""))
    flt = filter_str(req.find("filter"))
    attrs_node = req.find("attributes")
    attrlist = [attr_name(a) for a in attrs_node.all("attribute")] if attrs_node is not None else None
    out = ["<searchResponse>"]
    try:
        m = d.conn().search_ext(base, scope, flt, attrlist or None, 0, None, None, -1, 0)
        entries = d.wait(m)[1]
        code, msg, matched = 0, None, None
    except _ldap.LDAPError as e:
        entries = []
        code, msg, matched = ldap_failure(e)
    left_out = 0
    for dn, attrs in entries:
        # One such name would make the whole response unreadable, and with
        # it every other entry of the container.
        if not xml_safe(dn):
            left_out += 1
            warn("search %s: entry %s left out: XML cannot carry its name" % (ascii(base), ascii(dn)))
            continue
        out.append('<searchResultEntry dn="%s">' % esc_attr(dn))
        for name, values in attrs.items():
            out.append('<attr name="%s">' % esc_attr(name))
            out.extend(value_xml(v) for v in values)
            out.append("</attr>")
        out.append("</searchResultEntry>")
    out.append(response_open("searchResultDone", matched))
    out.append(result_xml(code, msg))
    out.append("</searchResultDone></searchResponse>")
    diag("search %s scope=%s filter=%s: %d entries, code %d" % (base, req.attrs.get("scope"), flt,
                                                                len(entries) - left_out, code))
    return "".join(out)


def do_modify(d, req):
    dn = ldap_dn(req.attrs.get("dn", ""))
    mods = []
    for mod in req.all("modification"):
        op = MODOPS.get(mod.attrs.get("operation", ""))
        if op is None:
            raise GatewayError("malformedRequest", "bad modification operation")
        values = [value_bytes(v) for v in mod.all("value")]
        mods.append((op, attr_name(mod), values or None))
    try:
        d.wait(d.conn().modify_ext(dn, mods, None, None))
        code, msg, matched = 0, None, None
    except _ldap.LDAPError as e:
        code, msg, matched = ldap_failure(e)
    diag("modify %s (%d modifications): code %d%s" % (dn, len(mods), code,
                                                       " (%s)" % msg if msg else ""))
    return "%s%s</modifyResponse>" % (response_open("modifyResponse", matched), result_xml(code, msg))


def effective_privileges(d, value):
    try:
        entry, trustee, attribute = [p.decode("utf-8") for p in ber_octet_strings(value)]
    except (ValueError, UnicodeDecodeError):
        return 2, None, "request value is not three OCTET STRINGs"
    entry, trustee = ldap_dn(entry), ldap_dn(trustee)
    l = d.conn()
    try:
        d.wait(l.search_ext(entry, _ldap.SCOPE_BASE, "(objectClass=*)", ["1.1"], 0, None, None, -1, 0))
    except _ldap.LDAPError as e:
        code, msg, _ = ldap_failure(e)
        return code, None, msg
    rights = 0
    if trustee:
        rdns = split_dn(entry)
        flt = "(member=%s)" % filter_escape(trustee)
        # One search per level, all sent before the first answer is awaited.
        pending = [l.search_ext("%s,%s" % (ADMIN_GROUP_RDN, ",".join(rdns[i:])), _ldap.SCOPE_BASE,
                                flt, ["1.1"], 0, None, None, -1, 0) for i in range(len(rdns))]
        for m in pending:
            try:
                if d.wait(m)[1]:
                    rights = RIGHT_READ | RIGHT_WRITE
            except _ldap.LDAPError as e:
                ldap_failure(e)
    diag("effective privileges of %s on %s [%s]: %d" % (trustee, entry, attribute, rights))
    return 0, ber_integer(rights), None


def do_extended(d, req):
    name_node = req.find("requestName")
    name = name_node.content().strip() if name_node is not None else ""
    value_node = req.find("requestValue")
    value = value_bytes(value_node) if value_node is not None else b""
    if name == EFFECTIVE_PRIVILEGES_OID:
        code, response, msg = effective_privileges(d, value)
    else:
        code, response, msg = 2, None, "unknown extended operation %s" % name
    out = ["<extendedResponse>", result_xml(code, msg)]
    if response is not None:
        out.append("<responseName>%s</responseName>" % esc_text(name))
        out.append('<response xsi:type="xsd:base64Binary">%s</response>'
                   % binascii.b2a_base64(response, newline=False).decode())
    out.append("</extendedResponse>")
    return "".join(out)


HANDLERS = {"searchRequest": do_search, "modifyRequest": do_modify, "extendedRequest": do_extended}


def error_response(kind, message):
    return '<errorResponse type="%s"><message>%s</message></errorResponse>' % (kind, esc_text(message))


def read_conf(program):
    path = (program.rpartition("/")[0] or ".") + "/dsmlv2.conf"
    try:
        f = open(path, "rb")
    except OSError as e:
        raise GatewayError("gatewayInternalError", "cannot open %s: %s" % (path, e.strerror))
    with f:
        st = posix.fstat(f.fileno())
        if st.st_uid != posix.geteuid() or st.st_mode & 0o077:
            raise GatewayError("gatewayInternalError",
                               "%s must belong to the gateway's user and be private (mode 0600)" % path)
        conf = {}
        for line in f.read().decode("utf-8").splitlines():
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            key, sep, value = line.partition("=")
            if sep:
                conf[key.strip()] = value.strip()
    return conf


def main(argv, program):
    global VERBOSE
    path = None
    i = 0
    while i < len(argv):
        if argv[i] == "-v":
            VERBOSE = True
        elif argv[i] == "-i" and i + 1 < len(argv):
            i += 1
            path = argv[i]
        else:
            sys.stderr.write(USAGE)
            return 2
        i += 1
    if path is None:
        sys.stderr.write(USAGE)
        return 2

    out = ["<batchResponse %s>" % NS]
    status = 0
    try:
        with open(path, "rb") as f:
            batch = parse_request(f.read())
    except OSError as e:
        batch = None
        out.append(error_response("malformedRequest", "cannot read %s: %s" % (path, e.strerror)))
    except GatewayError as e:
        batch = None
        out.append(error_response(e.kind, e.message))
    if batch is not None:
        d = None
        for req in batch.children:
            try:
                handler = HANDLERS.get(req.tag)
                if handler is None:
                    raise GatewayError("notAttempted", "%s is not supported" % req.tag)
                if d is None:
                    d = Directory(read_conf(program))
                out.append(handler(d, req))
            except GatewayError as e:
                status = 1
                diag("%s: %s" % (e.kind, e.message))
                out.append(error_response(e.kind, e.message))
            except Exception as e:  # a fault of the gateway itself
                status = 1
                diag("internal error: %r" % (e,))
                out.append(error_response("gatewayInternalError", "internal error"))
    else:
        status = 1
    out.append("</batchResponse>")
    data = "".join(out).encode("utf-8")
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()
    return status


