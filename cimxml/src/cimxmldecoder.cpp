// The event-driven CIM-XML decoder (see cimxmldecoder.h).
#include "cimxmldecoder.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>

#include "valueaccess.h"

namespace CimXml {
namespace Xml {

namespace {

// Throws InvalidArgumentException with the given reason and never returns, so a function whose
// last statement calls it needs no return after it.
[[noreturn]] void Invalid(const String& why) { CIMXML_THROW(InvalidArgumentException, why); }

// --- element names -----------------------------------------------------------

enum Tag : uint8_t {
  // T_OTHER (0) stands for any name missing from kTagNames. The order of the entries from here to
  // T_COUNT must match kTagNames index by index.
  T_OTHER,
  T_CIM, T_MESSAGE, T_SIMPLEREQ, T_SIMPLERSP, T_MULTIREQ, T_MULTIRSP,
  T_IMETHODCALL, T_METHODCALL, T_IMETHODRESPONSE, T_METHODRESPONSE,
  T_ERROR, T_IRETURNVALUE, T_RETURNVALUE, T_PARAMVALUE, T_IPARAMVALUE,
  T_LOCALNAMESPACEPATH, T_NAMESPACEPATH, T_NAMESPACE, T_HOST,
  T_LOCALINSTANCEPATH, T_LOCALCLASSPATH, T_INSTANCEPATH, T_CLASSPATH,
  T_INSTANCENAME, T_CLASSNAME, T_OBJECTPATH, T_KEYBINDING, T_KEYVALUE,
  T_VALUE, T_VALUE_ARRAY, T_VALUE_REFERENCE, T_VALUE_REFARRAY, T_VALUE_NULL,
  T_VALUE_NAMEDINSTANCE, T_VALUE_OBJECTWITHPATH, T_VALUE_OBJECTWITHLOCALPATH, T_VALUE_OBJECT,
  T_INSTANCE, T_CLASS, T_PROPERTY, T_PROPERTY_ARRAY, T_PROPERTY_REFERENCE,
  T_QUALIFIER, T_METHOD, T_PARAMETER, T_PARAMETER_ARRAY, T_PARAMETER_REFERENCE, T_PARAMETER_REFARRAY,
  // T_COUNT is the number of tags, T_OTHER included, and sizes the name tables.
  T_COUNT
};

// Indexed by Tag. Entry 0 is empty because T_OTHER has no name of its own, and every other name
// starts with an upper-case letter, which TagIndex relies on.
const char* const kTagNames[T_COUNT] = {
    "",
    "CIM", "MESSAGE", "SIMPLEREQ", "SIMPLERSP", "MULTIREQ", "MULTIRSP",
    "IMETHODCALL", "METHODCALL", "IMETHODRESPONSE", "METHODRESPONSE",
    "ERROR", "IRETURNVALUE", "RETURNVALUE", "PARAMVALUE", "IPARAMVALUE",
    "LOCALNAMESPACEPATH", "NAMESPACEPATH", "NAMESPACE", "HOST",
    "LOCALINSTANCEPATH", "LOCALCLASSPATH", "INSTANCEPATH", "CLASSPATH",
    "INSTANCENAME", "CLASSNAME", "OBJECTPATH", "KEYBINDING", "KEYVALUE",
    "VALUE", "VALUE.ARRAY", "VALUE.REFERENCE", "VALUE.REFARRAY", "VALUE.NULL",
    "VALUE.NAMEDINSTANCE", "VALUE.OBJECTWITHPATH", "VALUE.OBJECTWITHLOCALPATH", "VALUE.OBJECT",
    "INSTANCE", "CLASS", "PROPERTY", "PROPERTY.ARRAY", "PROPERTY.REFERENCE",
    "QUALIFIER", "METHOD", "PARAMETER", "PARAMETER.ARRAY", "PARAMETER.REFERENCE", "PARAMETER.REFARRAY",
};

// Names grouped by their first letter, so that a lookup compares few, and
// only those of the same length.
struct TagIndex {
  // Holds up to 10 tags per initial letter. The largest group, 'V', holds 9 (the VALUE family), so
  // a further VALUE.* tag would still fit but a second one would overflow the row.
  uint8_t first[26][10];
  // Number of tags filled into each row of first.
  uint8_t count[26];
  // Length of each tag name, so a lookup compares bytes only against names of equal length.
  uint8_t len[T_COUNT];
  TagIndex() : first(), count(), len() {
    // Starts at 1 to skip T_OTHER's empty name. Every other name's first letter maps to a row
    // 0..25.
    for (int t = 1; t < T_COUNT; ++t) {
      int c = kTagNames[t][0] - 'A';
      first[c][count[c]++] = static_cast<uint8_t>(t);
      len[t] = static_cast<uint8_t>(std::strlen(kTagNames[t]));
    }
  }
};

// Maps an element name to its Tag, case-sensitively. Names whose first byte is not 'A'..'Z' are
// rejected at once. For example, "VALUE.NULL" gives row 21 and length 10; among the 'V' names only
// VALUE.NULL has length 10, so bytes 1..9 are compared and it matches.
Tag LookupTag(const char* name) {
  // Built once, on the first lookup.
  static const TagIndex index;
  // The subtraction is unsigned, so a byte below 'A' (the empty name included) wraps to a huge
  // value and fails the check. This means n is at least 1 whenever the n - 1 below is used.
  unsigned c = static_cast<unsigned char>(name[0]) - 'A';
  if (c >= 26) return T_OTHER;
  size_t n = std::strlen(name);
  for (uint8_t i = 0; i < index.count[c]; ++i) {
    uint8_t t = index.first[c][i];
    // Byte 0 already matched through the row, so only the remaining n - 1 bytes are compared.
    if (index.len[t] == n && std::memcmp(kTagNames[t] + 1, name + 1, n - 1) == 0) return static_cast<Tag>(t);
  }
  return T_OTHER;
}

// Elements a property may be (unknown PROPERTY.* names are refused by the
// property's opener).
bool IsPropertyElement(Tag t, const char* name) {
  // A T_OTHER name such as "PROPERTY.X" still counts as a property here, so openProperty can
  // refuse it with an error instead of the element being silently skipped.
  return t == T_PROPERTY || t == T_PROPERTY_ARRAY || t == T_PROPERTY_REFERENCE ||
         (t == T_OTHER && std::strncmp(name, "PROPERTY", 8) == 0);
}

// True when s begins with prefix, compared over the prefix's full length.
bool StartsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// --- attributes -------------------------------------------------------------

const char* Attr(const char** atts, const char* name) {
  // atts holds name/value pairs and ends at a null name. The first-character test avoids most
  // strcmp calls. The first match wins, and nullptr means the attribute is absent.
  for (; *atts; atts += 2)
    if (atts[0][0] == name[0] && std::strcmp(atts[0], name) == 0) return atts[1];
  return nullptr;
}

// Like Attr, but an absent attribute throws, naming both the element and the attribute.
const char* RequiredAttr(const char** atts, const char* element, const char* name) {
  const char* v = Attr(atts, name);
  if (!v) Invalid(String("element ") + element + " lacks attribute " + name);
  return v;
}

// Returns CIMNULL when the attribute is absent, leaving the default to the caller. A present name
// that CIMTypeFromName does not know throws, so CIMNULL never stands for a bad name.
CIMType TypeAttr(const char** atts, const char* element, const char* name) {
  const char* t = Attr(atts, name);
  if (!t) return CIMNULL;
  CIMType type = CIMTypeFromName(t);
  if (type == CIMNULL) Invalid(String("unknown type \"") + t + "\" in " + element);
  return type;
}

// EmbeddedObject="instance" / "object" (either spelling of the attribute).
const char* EmbeddedAttr(const char** atts) {
  // The mixed-case spelling is tried first; the all-caps one is used only when it is absent.
  const char* e = Attr(atts, "EmbeddedObject");
  return e ? e : Attr(atts, "EMBEDDEDOBJECT");
}

// Without EmbeddedObject, the declared type stands. The value is compared case-insensitively, and
// any value other than instance or object throws.
CIMType EmbeddedType(const char** atts, CIMType declared) {
  const char* e = EmbeddedAttr(atts);
  if (!e) return declared;
  if (strcasecmp(e, "instance") == 0) return EMBEDDEDINSTANCE;
  if (strcasecmp(e, "object") == 0) return EMBEDDEDCLASS;  // refined by the content
  Invalid(String("unknown EmbeddedObject \"") + e + "\"");
}

// Text that stands in for a VALUE.NULL inside a VALUE.ARRAY, so the array keeps one element per
// position. It is appended like any element text, so it must parse as type t. Every type not
// listed gets "0".
const char* NullElementText(CIMType t) {
  switch (t) {
    case STRING: return "";
    case BOOLEAN: return "FALSE";
    case DATETIME: return "00000000000000.000000:000";
    case CHAR16: return " ";
    default: return "0";
  }
}

// Accepts only a whole decimal number from 1 to 65535; anything else becomes CIM_ERR_FAILED. For
// example, "6" gives 6, while "6x", "" and "0" all give CIM_ERR_FAILED. A huge value saturates
// strtol above 0xFFFF and also fails.
int ParseErrorCode(const char* s) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  // *end is nonzero when trailing characters follow the digits, and !*s catches an empty string,
  // for which strtol parses nothing.
  if (!*s || *end || v <= 0 || v > 0xFFFF) return CIM_ERR_FAILED;
  return static_cast<int>(v);
}

// --- the decoder ------------------------------------------------------------

// What a frame builds.
enum class K : uint8_t {
  // Root is the permanent bottom frame, at index 0. It only routes the document element according
  // to the Expect mode.
  Root,
  Cim, Message, SimpleReq, SimpleRsp, IMethodCall, MethodCall, IMethodRsp, MethodRsp, IReturnValue,
  IParam, IParamArray, IParamArrayElem, Text, Namespace, NamespacePath,
  KeyedPath, PathWrap, InstanceName, KeyBinding, KeyValue,
  Value, ValueArray, ArrayElem, ValueRef, RefArray, RefArrayElem,
  Instance, Class, Method, Parameter, Property, Qualifier,
  ParamValue, NamedInstance, ObjWithPath, ValueObject,
};

// One open element being decoded. Frames are reused across elements, so each opener resets the
// members its kind reads; init resets only the scalar ones.
struct Frame {
  K kind;
  Tag tag;
  // Only frames made by collecting() set this. Their children are all skipped, so m_text never
  // mixes the text of two elements.
  bool collect;      // gathers the element's text
  // Bit meanings depend on kind. Commonly, bit 1 marks the first of two alternatives and bit 2 the
  // second; KeyedPath also uses bit 4 for a host.
  uint8_t seen;      // kind-specific flags of children met
  // Raised before the child is handled, so the child sees 1 when it is the first.
  int children;      // child elements opened so far
  // Inherited from the parent on push and passed to EmbeddedFromText.
  int emb;           // nesting of embedded objects
  CIMType type;      // type of the value being built
  // KEYVALUE: 1 when the text decides the numeric type; PROPERTY: the tag
  // of its value element; PARAMVALUE: 1 when typed, then what it held (2-5).
  int vt;
  void* out;         // where the result goes (type given by kind)
  // Second output. Only NamedInstance uses it, pointing at the path that supplies the instance's
  // keys.
  void* out2;
  // Used as follows: KeyBinding, Qualifier and ParamValue keep their name in s1; Property keeps
  // its REFERENCECLASS in s1; NamespacePath and KeyedPath keep the host in s1 and the namespace in
  // s2.
  String s1, s2;     // names, host, namespace
  // Two slots, so that an element accepting either of two value forms can pick one at close (for
  // example, a qualifier's VALUE or VALUE.ARRAY).
  CIMValue v1, v2;
  CIMObjectPath path;
  CIMInstance inst;
  CIMClass cls;
  // Collected by RefArray, and by RefArrayElem for its single path.
  Array<CIMObjectPath> paths;
  // An embedded VALUE.ARRAY sorts its elements into insts or classes by what each parses to.
  Array<CIMInstance> insts;
  Array<CIMClass> classes;
  // VALUE.ARRAY: a text that is no element of the type is reported once the
  // array has been seen whole, after faults of its structure.
  std::exception_ptr failed;
  // Appends one element's text to the array value in out. After the first failure, later elements
  // are ignored, and the stored exception is rethrown when the VALUE.ARRAY closes.
  void append(String& text) {
    if (failed) return;
    try {
      ValueAccess::AppendText(*static_cast<CIMValue*>(out), text);
    } catch (const Exception&) {
      failed = std::current_exception();
    }
  }
};

}  // namespace

struct Decoder::Impl {
 public:
  // Pushes the Root frame, so m_top 0 is always valid. emb and valueType seed it; Expect::Value
  // reads type from this frame for the document's value.
  Impl(Expect expect, int emb, CIMType valueType) : m_expect(expect) {
    m_frames.emplace_back();
    Frame& r = init(m_frames.back(), K::Root, T_OTHER, nullptr);
    r.emb = emb;
    r.type = valueType;
  }

  CIMRequest& request() { return m_req; }
  CIMResponse& response() { return m_rsp; }
  // Result of the element-level entry points.
  CIMValue value;
  CIMObjectPath path;
  String text;
  CIMProperty property;
  CIMInstance instance;
  CIMClass cls;
  CIMParamValue param;
  // Set only in Expect::Embedded mode when the document element is INSTANCE.
  bool isInstance = false;
  // Set once the document element has been seen, whatever its name.
  bool gotRoot = false;

  // Called for each opening tag. m_depth counts every element, skipped ones included, because the
  // failure path compares depths.
  void start(const char* name, const char** atts) {
    ++m_depth;
    if (m_skip) {
      // An element nested inside an ignored one is ignored too. The counter lets end() find where
      // the ignored element stops.
      ++m_skip;
      return;
    }
    Frame& parent = top();
    // Counted before child(), so an opener that skips still counts as a child of its parent.
    ++parent.children;
    child(parent, LookupTag(name), name, atts);
  }
  void chars(const char* s, size_t n) {
    // Text may arrive in several pieces and is concatenated. Text inside skipped children never
    // reaches a collecting frame.
    if (!m_skip && top().collect) m_text.append(s, n);
  }
  // Called for each closing tag, in strict nesting order with start().
  void end() {
    --m_depth;
    if (m_skip) {
      // Going from 1 to 0 means the skipped element itself closed. skip() pushes no frame, so
      // there must be no pop here.
      --m_skip;
      return;
    }
    // close() runs while the frame is still on top, so parentOf() still gives its parent.
    close(top());
    --m_top;
  }

  // After a failure inside a response body the body's ERROR still counts, as
  // it makes the rest of the body irrelevant. These follow the elements that
  // come after the failure (the frames are no longer used).
  void startAfterFailure(const char* name, const char** atts) {
    // Reacts only to an ERROR that is a direct child of the open response body. m_bodyDepth is the
    // body's own depth, and start-after-failure has already raised m_depth for this element.
    ++m_depth;
    if (!m_bodyOpen || m_depth != m_bodyDepth + 1 || std::strcmp(name, "ERROR") != 0) return;
    // Results that the failure left half-built are dropped, and only the error is reported.
    m_rsp.objects.clear();
    m_rsp.outParams.clear();
    m_rsp.returnValue = CIMValue();
    // error() closes the body window, so a second ERROR is ignored.
    error(atts);
    m_rescued = true;
  }
  void endAfterFailure() {
    // Checked before the decrement: when the body element itself ends, later ERROR elements no
    // longer count.
    if (m_depth == m_bodyDepth) m_bodyOpen = false;
    --m_depth;
  }
  // The response is the error that a body reported besides its failure.
  bool rescued() const { return m_rescued; }

 private:
  Frame& top() { return m_frames[m_top]; }
  // Valid only while a non-root frame is on top.
  Frame& parentOf() { return m_frames[m_top - 1]; }

  // Resets only the scalar fields. Strings, values and arrays keep their old contents until the
  // opener of the new kind clears the ones it uses. emb is left for push to set.
  static Frame& init(Frame& f, K kind, Tag tag, void* out) {
    f.kind = kind;
    f.tag = tag;
    f.collect = false;
    f.seen = 0;
    f.children = 0;
    f.type = CIMNULL;
    f.vt = 0;
    f.out = out;
    f.out2 = nullptr;
    return f;
  }
  // Frames are kept for reuse; a deque never moves them, so results may
  // point into a parent's frame.
  Frame& push(K kind, Tag tag, void* out) {
    // A new frame inherits the embedding depth of the frame opening it.
    int emb = m_frames[m_top].emb;
    // The deque grows only when no spare frame is left above m_top; otherwise a frame kept from
    // earlier is reused.
    if (++m_top == m_frames.size()) m_frames.emplace_back();
    Frame& f = init(m_frames[m_top], kind, tag, out);
    f.emb = emb;
    return f;
  }
  // Pushes a frame that gathers its element's text into m_text, clearing text left over from an
  // earlier element.
  Frame& collecting(K kind, Tag tag, void* out) {
    Frame& f = push(kind, tag, out);
    f.collect = true;
    m_text.clear();
    return f;
  }
  // Ignores the element that just opened; start() counts any nesting inside it.
  void skip() { m_skip = 1; }

  // --- openers: a child element of a given role ---------------------------

  void openValue(Tag t, const char* name, CIMType type, CIMValue* out) {
    if (type == CIMNULL) type = STRING;
    Frame* f = nullptr;
    switch (t) {
      case T_VALUE_NULL:
        *out = CIMValue::nullOf(CIMDataType(type));
        return skip();
      case T_VALUE:
        if (type == REFERENCE) Invalid("reference given as text");
        f = &collecting(K::Value, t, out);
        break;
      case T_VALUE_ARRAY:
        f = &push(K::ValueArray, t, out);
        // Embedded arrays gather whole objects, which are combined at close. Other arrays start as
        // an empty array of the type, and each element's text is appended to it.
        if (type == EMBEDDEDINSTANCE || type == EMBEDDEDCLASS) {
          f->insts.clear();
          f->classes.clear();
        } else {
          if (type == REFERENCE) Invalid("references given as text");
          *out = ValueAccess::EmptyArray(type);
          // Clears a failure left by an earlier use of this reused frame.
          f->failed = nullptr;
        }
        break;
      case T_VALUE_REFERENCE:
        f = &push(K::ValueRef, t, out);
        f->path = CIMObjectPath();
        break;
      case T_VALUE_REFARRAY:
        f = &push(K::RefArray, t, out);
        f->paths.clear();
        break;
      default:
        Invalid(String("unexpected ") + name + " where a value belongs");
    }
    // Set for every kind pushed above. ValueArray passes it on to each element frame.
    f->type = type;
  }

  // Opens the path form named by t into *out. A CLASSNAME needs no frame because its NAME
  // attribute is the whole path.
  void openPath(Tag t, const char* name, const char** atts, CIMObjectPath* out) {
    switch (t) {
      case T_INSTANCENAME:
        return openInstanceName(t, name, atts, out);
      case T_CLASSNAME:
        *out = CIMObjectPath(RequiredAttr(atts, "CLASSNAME", "NAME"));
        return skip();
      case T_INSTANCEPATH:
      case T_LOCALINSTANCEPATH:
      case T_CLASSPATH:
      case T_LOCALCLASSPATH: {
        Frame& f = push(K::KeyedPath, t, out);
        // Host and namespace from an earlier use of the frame must not leak into this path.
        f.s1.clear();
        f.s2.clear();
        return;
      }
      case T_OBJECTPATH:
      case T_VALUE_REFERENCE:
        // OBJECTPATH and VALUE.REFERENCE each wrap exactly one inner path, and PathWrap opens it.
        push(K::PathWrap, t, out);
        return;
      default:
        Invalid(String("expected an object path, found ") + name);
    }
  }

  // The class name comes from the attribute. The keys are added later by KEYBINDING children,
  // through KeyBinding frames that share this out.
  void openInstanceName(Tag t, const char* name, const char** atts, CIMObjectPath* out) {
    if (t != T_INSTANCENAME) Invalid(String("expected INSTANCENAME, found ") + name);
    *out = CIMObjectPath(RequiredAttr(atts, "INSTANCENAME", "CLASSNAME"));
    push(K::InstanceName, t, out);
  }

  // NAMESPACE children are joined with '/'. For example, root then cimv2 gives "root/cimv2".
  void openNamespace(Tag t, String* out) {
    out->clear();
    push(K::Namespace, t, out);
  }

  // The new instance takes its class name from CLASSNAME; its properties and qualifiers come from
  // child frames.
  void openInstance(Tag t, const char* name, const char** atts, CIMInstance* out) {
    if (t != T_INSTANCE) Invalid(String("expected INSTANCE, found ") + name);
    *out = CIMInstance(RequiredAttr(atts, "INSTANCE", "CLASSNAME"));
    // Instances of one answer mostly have the same properties.
    out->properties().reserve(m_lastPropertyCount);
    push(K::Instance, t, out);
  }

  // An optional SUPERCLASS is set at once; members come from child frames.
  void openClass(Tag t, const char* name, const char** atts, CIMClass* out) {
    if (t != T_CLASS) Invalid(String("expected CLASS, found ") + name);
    *out = CIMClass(RequiredAttr(atts, "CLASS", "NAME"));
    if (const char* s = Attr(atts, "SUPERCLASS")) out->setSuperClass(s);
    push(K::Class, t, out);
  }

  // Works out the property's data type and the one value element it accepts (kept in vt). For
  // example, PROPERTY TYPE="uint32" accepts VALUE, PROPERTY.ARRAY TYPE="string" accepts
  // VALUE.ARRAY, and PROPERTY.REFERENCE accepts VALUE.REFERENCE. An untyped property is a string,
  // and EmbeddedObject overrides the type.
  void openProperty(Tag t, const char* name, const char** atts, CIMProperty* out) {
    CIMDataType dt;
    Tag valueTag;
    if (t == T_PROPERTY_REFERENCE) {
      dt.type = REFERENCE;
      if (const char* rc = Attr(atts, "REFERENCECLASS")) dt.refClassName = rc;
      valueTag = T_VALUE_REFERENCE;
    } else if (t == T_PROPERTY || t == T_PROPERTY_ARRAY) {
      dt.isArray = t == T_PROPERTY_ARRAY;
      dt.type = TypeAttr(atts, name, "TYPE");
      if (dt.type == CIMNULL) dt.type = STRING;
      dt.type = EmbeddedType(atts, dt.type);
      valueTag = dt.isArray ? (dt.type == REFERENCE ? T_VALUE_REFARRAY : T_VALUE_ARRAY) : T_VALUE;
    } else {
      // Reached for names such as PROPERTY.X, which IsPropertyElement lets through.
      Invalid(String("expected a property, found ") + name);
    }
    *out = CIMProperty(RequiredAttr(atts, name, "NAME"), CIMValue(), dt);
    Frame& f = push(K::Property, t, out);
    f.vt = valueTag;
    f.s1.clear();
    // REFERENCECLASS is kept in the frame and applied again at close (seen bit 2), whatever the
    // property kind.
    if (const char* rc = Attr(atts, "REFERENCECLASS")) {
      f.s1 = rc;
      f.seen |= 2;
    }
  }

  // An untyped qualifier is a string. The qualifier itself is built at close from the name and the
  // value chosen.
  void openQualifier(const char** atts, CIMQualifier* out) {
    CIMType t = TypeAttr(atts, "QUALIFIER", "TYPE");
    Frame& f = push(K::Qualifier, T_QUALIFIER, out);
    f.type = t == CIMNULL ? STRING : t;
    f.s1 = RequiredAttr(atts, "QUALIFIER", "NAME");
  }

  // RETURNVALUE carries no NAME. vt is 1 when PARAMTYPE or EmbeddedObject was given, so an empty
  // element becomes a typed null instead of an untyped value. seen bit 1 sends the result to the
  // response's return value.
  void openParamValue(Tag t, const char* name, const char** atts, CIMParamValue* out, bool isReturn) {
    String pname = t == T_RETURNVALUE ? String() : String(RequiredAttr(atts, name, "NAME"));
    CIMType type = TypeAttr(atts, name, "PARAMTYPE");
    type = EmbeddedType(atts, type == CIMNULL ? STRING : type);
    Frame& f = push(K::ParamValue, t, out);
    f.s1 = std::move(pname);
    f.type = type;
    f.vt = (Attr(atts, "PARAMTYPE") || EmbeddedAttr(atts)) ? 1 : 0;
    f.seen = isReturn ? 1 : 0;
  }

  // The kind is recorded before the element opens. VALUE.OBJECTWITHLOCALPATH is reported as
  // OBJECTWITHPATH, and ObjWithPath may still change the kind to CLASS.
  void openReturnObject(Tag t, const char* name, const char** atts, ReturnObject* o) {
    switch (t) {
      case T_INSTANCE:
        o->kind = ReturnObject::INSTANCE;
        return openInstance(t, name, atts, &o->instance);
      case T_VALUE_NAMEDINSTANCE:
      case T_VALUE_OBJECTWITHPATH:
      case T_VALUE_OBJECTWITHLOCALPATH:
        o->kind = t == T_VALUE_NAMEDINSTANCE ? ReturnObject::NAMEDINSTANCE : ReturnObject::OBJECTWITHPATH;
        push(K::ObjWithPath, t, o);
        return;
      case T_VALUE_OBJECT:
        push(K::ValueObject, t, o);
        return;
      case T_INSTANCENAME:
        o->kind = ReturnObject::INSTANCENAME;
        return openInstanceName(t, name, atts, &o->path);
      case T_OBJECTPATH:
      case T_INSTANCEPATH:
      case T_CLASSPATH:
        o->kind = ReturnObject::OBJECTPATH;
        return openPath(t, name, atts, &o->path);
      case T_CLASS:
        o->kind = ReturnObject::CLASS;
        return openClass(t, name, atts, &o->cls);
      case T_CLASSNAME:
        o->kind = ReturnObject::CLASSNAME;
        o->path = CIMObjectPath(RequiredAttr(atts, "CLASSNAME", "NAME"));
        return skip();
      case T_VALUE:
      case T_VALUE_ARRAY:
      case T_VALUE_REFERENCE:
      case T_VALUE_REFARRAY:
        o->kind = ReturnObject::VALUE;
        // Values returned here are always read as strings.
        return openValue(t, name, STRING, &o->value);
      default:
        Invalid(String("unexpected ") + name + " in IRETURNVALUE");
    }
  }

  // Intrinsic parameters keep VALUE and VALUE.ARRAY content as raw text, untyped; structured forms
  // go to the matching member of p.
  void openIParam(Tag t, const char* name, const char** atts, IParamValue* p) {
    switch (t) {
      case T_VALUE:
        p->kind = IParamValue::VALUE;
        collecting(K::Text, t, &p->text);
        return;
      case T_VALUE_ARRAY:
        p->kind = IParamValue::VALUE_ARRAY;
        push(K::IParamArray, t, &p->texts);
        return;
      case T_VALUE_REFERENCE:
        p->kind = IParamValue::REFERENCE;
        return openPath(t, name, atts, &p->path);
      case T_CLASSNAME:
        p->kind = IParamValue::CLASSNAME;
        p->text = RequiredAttr(atts, "CLASSNAME", "NAME");
        return skip();
      case T_INSTANCENAME:
        p->kind = IParamValue::INSTANCENAME;
        return openInstanceName(t, name, atts, &p->path);
      case T_INSTANCE:
        p->kind = IParamValue::INSTANCE;
        return openInstance(t, name, atts, &p->instance);
      case T_VALUE_NAMEDINSTANCE: {
        p->kind = IParamValue::NAMEDINSTANCE;
        Frame& f = push(K::NamedInstance, t, &p->instance);
        // VALUE.NAMEDINSTANCE fills the instance and also leaves its INSTANCENAME in p->path.
        f.out2 = &p->path;
        return;
      }
      case T_CLASS:
        p->kind = IParamValue::CLASS;
        return openClass(t, name, atts, &p->cls);
      default:
        Invalid(String("unexpected ") + name + " in IPARAMVALUE " + p->name);
    }
  }

  // --- a child element opens ----------------------------------------------

  void child(Frame& f, Tag t, const char* name, const char** atts) {
    switch (f.kind) {
      case K::Root:
        return root(f, t, name, atts);
      case K::Cim:
        // Only the first MESSAGE is decoded. Its ID goes to whichever result the Expect mode
        // builds.
        if (t == T_MESSAGE && !(f.seen & 1)) {
          f.seen |= 1;
          const char* id = RequiredAttr(atts, "MESSAGE", "ID");
          if (m_expect == Expect::Request) m_req.messageId = id;
          else m_rsp.messageId = id;
          push(K::Message, t, nullptr);
          return;
        }
        return skip();
      case K::Message: {
        if (t == T_MULTIREQ || t == T_MULTIRSP) Invalid("multiple requests are not supported");
        // Only the simple form matching the expected direction is accepted; the other one is
        // skipped.
        Tag simple = m_expect == Expect::Request ? T_SIMPLEREQ : T_SIMPLERSP;
        if (t == simple && !(f.seen & 1)) {
          f.seen |= 1;
          push(simple == T_SIMPLEREQ ? K::SimpleReq : K::SimpleRsp, t, nullptr);
          return;
        }
        return skip();
      }
      case K::SimpleReq:
        // IMETHODCALL is taken over METHODCALL wherever it stands.
        if (t == T_IMETHODCALL && !(f.seen & 1)) {
          f.seen |= 1;
          m_req.iparams.clear();
          m_req.params.clear();
          m_req.target = CIMObjectPath();
          m_req.intrinsic = true;
          m_req.method = RequiredAttr(atts, name, "NAME");
          push(K::IMethodCall, t, nullptr);
          return;
        }
        if (t == T_METHODCALL && !(f.seen & 3)) {
          f.seen |= 2;
          m_req.intrinsic = false;
          m_req.method = RequiredAttr(atts, name, "NAME");
          Frame& m = push(K::MethodCall, t, nullptr);
          m.path = CIMObjectPath();
          return;
        }
        return skip();
      case K::IMethodCall:
        // The first LOCALNAMESPACEPATH names the request's namespace; close requires one.
        if (t == T_LOCALNAMESPACEPATH && !(f.seen & 1)) {
          f.seen |= 1;
          return openNamespace(t, &m_req.nameSpace);
        }
        if (t == T_IPARAMVALUE) {
          m_req.iparams.emplace_back();
          IParamValue& p = m_req.iparams.back();
          p.name = RequiredAttr(atts, name, "NAME");
          push(K::IParam, t, &p);
          return;
        }
        return skip();
      case K::MethodCall:
        if (t == T_LOCALINSTANCEPATH && !(f.seen & 1)) {
          f.seen |= 1;
          return openPath(t, name, atts, &m_req.target);
        }
        // A class target is kept in the frame. Close uses it only when no LOCALINSTANCEPATH
        // arrived.
        if (t == T_LOCALCLASSPATH && !(f.seen & 2)) {
          f.seen |= 2;
          return openPath(t, name, atts, &f.path);
        }
        if (t == T_PARAMVALUE) {
          m_req.params.emplace_back();
          return openParamValue(t, name, atts, &m_req.params.back(), false);
        }
        return skip();
      case K::SimpleRsp:
        // Resets every response field, so the intrinsic response starts clean. openBody then
        // records the depth used to rescue an ERROR after a failure.
        if (t == T_IMETHODRESPONSE && !(f.seen & 1)) {
          f.seen |= 1;
          m_rsp.objects.clear();
          m_rsp.outParams.clear();
          m_rsp.returnValue = CIMValue();
          m_rsp.errorCode = 0;
          m_rsp.errorDescription.clear();
          m_rsp.intrinsic = true;
          m_rsp.method = RequiredAttr(atts, name, "NAME");
          push(K::IMethodRsp, t, nullptr);
          return openBody();
        }
        // Unlike IMETHODRESPONSE, this leaves the response fields as they were.
        if (t == T_METHODRESPONSE && !(f.seen & 3)) {
          f.seen |= 2;
          m_rsp.intrinsic = false;
          m_rsp.method = RequiredAttr(atts, name, "NAME");
          push(K::MethodRsp, t, nullptr);
          return openBody();
        }
        return skip();
      case K::IMethodRsp:
        if (t == T_ERROR && !(f.seen & 1)) {
          f.seen |= 1;
          return error(atts);
        }
        // IRETURNVALUE is skipped after an ERROR. An ERROR that comes after it makes close drop
        // the objects.
        if (t == T_IRETURNVALUE && !(f.seen & 3)) {
          f.seen |= 2;
          push(K::IReturnValue, t, nullptr);
          return;
        }
        return skip();
      case K::MethodRsp:
        if (t == T_ERROR && !(f.seen & 1)) {
          f.seen |= 1;
          return error(atts);
        }
        // Once an ERROR has been seen, nothing else in the body is decoded.
        if (f.seen & 1) return skip();
        if (t == T_RETURNVALUE) {
          // The frame's seen bit 1 sends the result to m_rsp.returnValue, so m_retParam itself is
          // only a placeholder output.
          return openParamValue(t, name, atts, &m_retParam, true);
        }
        if (t == T_PARAMVALUE) {
          m_rsp.outParams.emplace_back();
          return openParamValue(t, name, atts, &m_rsp.outParams.back(), false);
        }
        return skip();
      case K::IReturnValue:
        // Without a sink, every object is kept in m_rsp.objects. With one, a single slot is
        // reused. For example, with three instances, the sink receives the first when the second
        // opens, the second when the third opens, and the third when IRETURNVALUE closes.
        if (!m_objectSink) {
          m_rsp.objects.emplace_back();
        } else {
          // One slot, handed on whole before the next object reuses it.
          handOnObject();
          if (m_rsp.objects.empty()) m_rsp.objects.emplace_back();
          m_objectPending = true;
        }
        return openReturnObject(t, name, atts, &m_rsp.objects.back());

      case K::IParam:
        // Only the first child of an IPARAMVALUE is decoded.
        if (f.children > 1) return skip();
        return openIParam(t, name, atts, static_cast<IParamValue*>(f.out));
      case K::IParamArray: {
        auto* texts = static_cast<StringArray*>(f.out);
        if (t == T_VALUE) {
          collecting(K::IParamArrayElem, t, texts);
          return;
        }
        if (t == T_VALUE_NULL) {
          // A null element keeps its position as an empty string.
          texts->push_back(String());
          return skip();
        }
        Invalid(String("unexpected ") + name + " in VALUE.ARRAY");
      }
      case K::Namespace:
        if (t == T_NAMESPACE) {
          auto* ns = static_cast<String*>(f.out);
          const char* n = RequiredAttr(atts, "NAMESPACE", "NAME");
          // A '/' goes only between parts, so there is no leading separator.
          if (!ns->empty()) *ns += '/';
          *ns += n;
        }
        return skip();
      case K::NamespacePath:
        // HOST text goes to s1 and the namespace to s2; close hands both to the KeyedPath below.
        if (t == T_HOST && !(f.seen & 1)) {
          f.seen |= 1;
          collecting(K::Text, t, &f.s1);
          return;
        }
        if (t == T_LOCALNAMESPACEPATH && !(f.seen & 2)) {
          f.seen |= 2;
          return openNamespace(t, &f.s2);
        }
        return skip();
      case K::KeyedPath: {
        // The frame's own tag decides which children it needs. For example, INSTANCEPATH wants
        // NAMESPACEPATH and INSTANCENAME, while LOCALCLASSPATH wants LOCALNAMESPACEPATH and
        // CLASSNAME, in either order.
        bool instance = f.tag == T_INSTANCEPATH || f.tag == T_LOCALINSTANCEPATH;
        bool local = f.tag == T_LOCALINSTANCEPATH || f.tag == T_LOCALCLASSPATH;
        if (t == (instance ? T_INSTANCENAME : T_CLASSNAME) && !(f.seen & 1)) {
          f.seen |= 1;
          auto* out = static_cast<CIMObjectPath*>(f.out);
          if (instance) return openInstanceName(t, name, atts, out);
          *out = CIMObjectPath(RequiredAttr(atts, "CLASSNAME", "NAME"));
          return skip();
        }
        if (t == (local ? T_LOCALNAMESPACEPATH : T_NAMESPACEPATH) && !(f.seen & 2)) {
          f.seen |= 2;
          if (local) return openNamespace(t, &f.s2);
          Frame& np = push(K::NamespacePath, t, nullptr);
          np.s1.clear();
          np.s2.clear();
          return;
        }
        return skip();
      }
      case K::PathWrap:
        // children already counts this element, so a second child throws.
        if (f.children > 1) Invalid(String(kTagNames[f.tag]) + " needs one path");
        return openPath(t, name, atts, static_cast<CIMObjectPath*>(f.out));
      case K::InstanceName:
        if (t == T_KEYBINDING) {
          Frame& k = push(K::KeyBinding, t, f.out);
          k.s1 = RequiredAttr(atts, "KEYBINDING", "NAME");
          return;
        }
        // Keys must be named through KEYBINDING; bare key values throw instead of being skipped.
        if (t == T_KEYVALUE || t == T_VALUE_REFERENCE) Invalid("unnamed keys are not supported");
        return skip();
      case K::KeyBinding:
        // A KEYVALUE is taken over a VALUE.REFERENCE wherever it stands.
        if (t == T_KEYVALUE && !(f.seen & 1)) {
          f.seen |= 1;
          return keyValue(atts, &f.v1);
        }
        if (t == T_VALUE_REFERENCE && !(f.seen & 3)) {
          f.seen |= 2;
          return openValue(t, name, REFERENCE, &f.v2);
        }
        return skip();

      case K::ValueArray: {
        bool embedded = f.type == EMBEDDEDINSTANCE || f.type == EMBEDDEDCLASS;
        if (t == T_VALUE) {
          // Each element frame takes the array's type so it can parse its own text.
          collecting(K::ArrayElem, t, f.out).type = f.type;
          return;
        }
        // Any child other than VALUE, VALUE.NULL included, throws for embedded arrays.
        if (embedded) Invalid("null element in an array of embedded objects");
        if (t == T_VALUE_NULL) {
          String null(NullElementText(f.type));
          f.append(null);
          return skip();
        }
        Invalid(String("unexpected ") + name + " in VALUE.ARRAY");
      }
      case K::ValueRef:
        if (f.children > 1) Invalid("VALUE.REFERENCE needs one path");
        return openPath(t, name, atts, &f.path);
      case K::RefArray: {
        if (t != T_VALUE_REFERENCE) Invalid("bad VALUE.REFARRAY");
        // Each VALUE.REFERENCE decodes one path into its own frame, which close appends to this
        // array's paths.
        Frame& e = push(K::RefArrayElem, t, nullptr);
        e.path = CIMObjectPath();
        return;
      }
      case K::RefArrayElem:
        if (f.children > 1) Invalid("bad VALUE.REFARRAY");
        return openPath(t, name, atts, &f.path);

      case K::Instance: {
        auto* inst = static_cast<CIMInstance*>(f.out);
        if (t == T_QUALIFIER) {
          inst->qualifiers().emplace_back();
          return openQualifier(atts, &inst->qualifiers().back());
        }
        if (IsPropertyElement(t, name)) {
          inst->properties().emplace_back();
          return openProperty(t, name, atts, &inst->properties().back());
        }
        return skip();
      }
      case K::Class: {
        auto* cls = static_cast<CIMClass*>(f.out);
        if (t == T_QUALIFIER) {
          cls->qualifiers().emplace_back();
          return openQualifier(atts, &cls->qualifiers().back());
        }
        if (IsPropertyElement(t, name)) {
          cls->properties().emplace_back();
          return openProperty(t, name, atts, &cls->properties().back());
        }
        if (t == T_METHOD) {
          // The method's result type may be absent, which gives CIMNULL.
          cls->methods().push_back(CIMMethod(RequiredAttr(atts, "METHOD", "NAME"), TypeAttr(atts, "METHOD", "TYPE")));
          push(K::Method, t, &cls->methods().back()).emb = 0;
          return;
        }
        return skip();
      }
      case K::Method: {
        auto* m = static_cast<CIMMethod*>(f.out);
        if (t == T_QUALIFIER) {
          m->qualifiers().emplace_back();
          return openQualifier(atts, &m->qualifiers().back());
        }
        // Any PARAMETER* name is taken. Names missing from the tag table go the typed route and
        // need a TYPE.
        if (StartsWith(name, "PARAMETER")) {
          CIMDataType dt;
          if (t == T_PARAMETER_REFERENCE || t == T_PARAMETER_REFARRAY) {
            dt.type = REFERENCE;
            dt.isArray = t == T_PARAMETER_REFARRAY;
            if (const char* rc = Attr(atts, "REFERENCECLASS")) dt.refClassName = rc;
          } else {
            dt.type = TypeAttr(atts, name, "TYPE");
            if (dt.type == CIMNULL) Invalid("parameter without a type");
            dt.isArray = t == T_PARAMETER_ARRAY;
          }
          m->parameters().push_back(CIMParameter(RequiredAttr(atts, name, "NAME"), dt));
          push(K::Parameter, t, &m->parameters().back());
          return;
        }
        return skip();
      }
      case K::Parameter:
        if (t == T_QUALIFIER) {
          auto* p = static_cast<CIMParameter*>(f.out);
          p->qualifiers().emplace_back();
          return openQualifier(atts, &p->qualifiers().back());
        }
        return skip();
      case K::Property: {
        auto* p = static_cast<CIMProperty*>(f.out);
        if (t == T_QUALIFIER) {
          p->qualifiers().emplace_back();
          return openQualifier(atts, &p->qualifiers().back());
        }
        // Only the value element chosen in openProperty, and only the first of them, gives the
        // value.
        if (t == f.vt && !(f.seen & 1)) {
          f.seen |= 1;
          return openValue(t, name, p->getDataType().type, &f.v1);
        }
        return skip();
      }
      case K::Qualifier:
        // A VALUE is taken over a VALUE.ARRAY wherever it stands.
        if (t == T_VALUE && !(f.seen & 1)) {
          f.seen |= 1;
          return openValue(t, name, f.type, &f.v1);
        }
        if (t == T_VALUE_ARRAY && !(f.seen & 3)) {
          f.seen |= 2;
          return openValue(t, name, f.type, &f.v2);
        }
        return skip();

      case K::ParamValue:
        // Only the first child decides the parameter's value. vt records its form for close: 2
        // instance, 3 class, 4 path, 5 a value element.
        if (f.children > 1) return skip();
        switch (t) {
          case T_INSTANCE:
            f.vt = 2;
            return openInstance(t, name, atts, &f.inst);
          case T_CLASS:
            f.vt = 3;
            return openClass(t, name, atts, &f.cls);
          case T_INSTANCENAME:
          case T_CLASSNAME:
            f.vt = 4;
            return openPath(t, name, atts, &f.path);
          case T_VALUE_NAMEDINSTANCE: {
            f.vt = 2;
            Frame& n = push(K::NamedInstance, t, &f.inst);
            // The key path goes to this frame's own path member, since only the instance is kept.
            n.out2 = &n.path;
            return;
          }
          default:
            f.vt = 5;
            return openValue(t, name, f.type, &f.v1);
        }
      case K::NamedInstance:
        if (t == T_INSTANCE && !(f.seen & 1)) {
          f.seen |= 1;
          return openInstance(t, name, atts, static_cast<CIMInstance*>(f.out));
        }
        if (t == T_INSTANCENAME && !(f.seen & 2)) {
          f.seen |= 2;
          return openInstanceName(t, name, atts, static_cast<CIMObjectPath*>(f.out2));
        }
        return skip();
      case K::ObjWithPath: {
        auto* o = static_cast<ReturnObject*>(f.out);
        // The first child is always the path and the second is the object; a third throws.
        if (f.children == 1) return openPath(t, name, atts, &o->path);
        if (f.children > 2) Invalid(String(kTagNames[f.tag]) + " needs a path and an object");
        if (t == T_CLASS) {
          o->kind = ReturnObject::CLASS;
          return openClass(t, name, atts, &o->cls);
        }
        if (t != T_INSTANCE) Invalid(String("element ") + kTagNames[f.tag] + " lacks INSTANCE");
        return openInstance(t, name, atts, &o->instance);
      }
      case K::ValueObject: {
        auto* o = static_cast<ReturnObject*>(f.out);
        if (t == T_INSTANCE && !(f.seen & 1)) {
          f.seen |= 1;
          return openInstance(t, name, atts, &o->instance);
        }
        if (t == T_CLASS && !(f.seen & 2)) {
          f.seen |= 2;
          return openClass(t, name, atts, &o->cls);
        }
        return skip();
      }
      default:
        // Text elements (VALUE, KEYVALUE, HOST): their children are ignored.
        return skip();
    }
  }

  // Routes the document element according to the Expect mode. Request and Response documents must
  // start with CIM; the other modes decode a single element of the named kind.
  void root(Frame& f, Tag t, const char* name, const char** atts) {
    gotRoot = true;
    switch (m_expect) {
      case Expect::Request:
      case Expect::Response:
        if (t != T_CIM) Invalid(String("document element is ") + name + ", not CIM");
        push(K::Cim, t, nullptr);
        return;
      case Expect::Value:
        return openValue(t, name, f.type, &value);
      case Expect::InstanceName:
        return openInstanceName(t, name, atts, &path);
      case Expect::Path:
        return openPath(t, name, atts, &path);
      case Expect::Namespace:
        return openNamespace(t, &text);
      case Expect::Property:
        return openProperty(t, name, atts, &property);
      case Expect::Instance:
        return openInstance(t, name, atts, &instance);
      case Expect::Class:
        return openClass(t, name, atts, &cls);
      case Expect::ParamValue:
        return openParamValue(t, name, atts, &param, false);
      case Expect::Embedded:
        if (t == T_INSTANCE) {
          isInstance = true;
          return openInstance(t, name, atts, &instance);
        }
        if (t == T_CLASS) return openClass(t, name, atts, &cls);
        Invalid("embedded object is neither an instance nor a class");
    }
  }

  // Called right after the response element's frame is pushed, so m_bodyDepth is that element's
  // depth.
  void openBody() {
    m_bodyOpen = true;
    m_bodyDepth = m_depth;
  }

  // Only the body's first ERROR counts.
  void error(const char** atts) {
    // Closing the window keeps later ERROR elements from being rescued after a failure.
    m_bodyOpen = false;
    m_rsp.errorCode = ParseErrorCode(RequiredAttr(atts, "ERROR", "CODE"));
    const char* d = Attr(atts, "DESCRIPTION");
    // An absent DESCRIPTION leaves an empty text.
    m_rsp.errorDescription = d ? d : "";
    skip();
  }

  // TYPE wins over VALUETYPE. Without TYPE, an absent VALUETYPE or "string" means a string,
  // "boolean" a boolean, and "numeric" defers the choice to the text at close.
  void keyValue(const char** atts, CIMValue* out) {
    CIMType t = TypeAttr(atts, "KEYVALUE", "TYPE");
    int numeric = 0;
    if (t == CIMNULL) {
      const char* vt = Attr(atts, "VALUETYPE");
      if (!vt || std::strcmp(vt, "string") == 0) t = STRING;
      else if (std::strcmp(vt, "boolean") == 0) t = BOOLEAN;
      else if (std::strcmp(vt, "numeric") == 0) numeric = 1;
      else Invalid(String("unknown VALUETYPE \"") + vt + "\"");
    }
    // These types cannot be built from a key's text.
    if (t == REFERENCE || t == EMBEDDEDCLASS || t == EMBEDDEDINSTANCE)
      Invalid("key of type " + String(CIMTypeName(t)) + " given as text");
    Frame& f = collecting(K::KeyValue, T_KEYVALUE, out);
    f.type = t;
    f.vt = numeric;
  }

  // --- an element closes ---------------------------------------------------

  void close(Frame& f) {
    switch (f.kind) {
      case K::Root:
        return;
      case K::Cim:
        if (!(f.seen & 1)) Invalid("element CIM lacks MESSAGE");
        return;
      case K::Message:
        if (!(f.seen & 1))
          Invalid(String("element MESSAGE lacks ") + (m_expect == Expect::Request ? "SIMPLEREQ" : "SIMPLERSP"));
        return;
      case K::SimpleReq:
        if (!(f.seen & 3)) Invalid("SIMPLEREQ holds no method call");
        return;
      case K::IMethodCall:
        if (!(f.seen & 1)) Invalid("element IMETHODCALL lacks LOCALNAMESPACEPATH");
        return;
      case K::MethodCall:
        if (!(f.seen & 3)) Invalid("METHODCALL without a target path");
        // A class target is used only when no instance path was given. Either way, the request's
        // namespace is taken from the target.
        if (!(f.seen & 1)) m_req.target = std::move(f.path);
        m_req.nameSpace = m_req.target.getNameSpace();
        return;
      case K::SimpleRsp:
        if (!(f.seen & 3)) Invalid("SIMPLERSP holds no method response");
        return;
      case K::IMethodRsp:
        m_bodyOpen = false;
        // An ERROR anywhere in the body drops the objects, even those decoded before it.
        if (f.seen & 1) m_rsp.objects.clear();
        return;
      case K::MethodRsp:
        m_bodyOpen = false;
        if (f.seen & 1) {
          m_rsp.returnValue = CIMValue();
          m_rsp.outParams.clear();
        }
        return;
      case K::Instance:
        // Sizes the next instance's property reservation, capped at 256.
        m_lastPropertyCount = std::min<size_t>(static_cast<CIMInstance*>(f.out)->properties().size(), 256);
        return;
      case K::IReturnValue:
        if (m_objectSink) {
          handOnObject();
          // After the last object is handed on, the response keeps no objects.
          m_rsp.objects.clear();
        }
        return;
      case K::IParam:
      case K::IParamArray:
      case K::Namespace:
      case K::Class:
      case K::Method:
      case K::Parameter:
        return;
      case K::ValueObject:
        return closeValueObject(f);
      case K::IParamArrayElem:
        // Moving m_text away is harmless, because collecting() clears it before the next text
        // element.
        static_cast<StringArray*>(f.out)->push_back(std::move(m_text));
        return;
      case K::Text:
        *static_cast<String*>(f.out) = std::move(m_text);
        return;
      case K::NamespacePath: {
        if (!(f.seen & 2)) Invalid("element NAMESPACEPATH lacks LOCALNAMESPACEPATH");
        // NamespacePath is only ever pushed by a KeyedPath, so the parent is that path. Bit 4
        // tells it a HOST was present.
        Frame& kp = parentOf();
        kp.seen |= (f.seen & 1) ? 4 : 0;
        kp.s1 = std::move(f.s1);
        kp.s2 = std::move(f.s2);
        return;
      }
      case K::KeyedPath: {
        bool instance = f.tag == T_INSTANCEPATH || f.tag == T_LOCALINSTANCEPATH;
        bool local = f.tag == T_LOCALINSTANCEPATH || f.tag == T_LOCALCLASSPATH;
        if (!(f.seen & 1))
          Invalid(String("element ") + kTagNames[f.tag] + " lacks " + (instance ? "INSTANCENAME" : "CLASSNAME"));
        if (!(f.seen & 2))
          Invalid(String("element ") + kTagNames[f.tag] + " lacks " +
                  (local ? "LOCALNAMESPACEPATH" : "NAMESPACEPATH"));
        auto* out = static_cast<CIMObjectPath*>(f.out);
        // The host is set only when a HOST element was seen; the namespace is always set.
        if (f.seen & 4) out->setHost(f.s1);
        out->setNameSpace(f.s2);
        return;
      }
      case K::PathWrap:
        if (f.children != 1) Invalid(String(kTagNames[f.tag]) + " needs one path");
        return;
      case K::InstanceName:
        return;
      case K::KeyBinding: {
        auto* p = static_cast<CIMObjectPath*>(f.out);
        // The KEYVALUE is preferred, and a key with neither value throws.
        if (f.seen & 1) p->setKeyValue(f.s1, std::move(f.v1));
        else if (f.seen & 2) p->setKeyValue(f.s1, std::move(f.v2));
        else Invalid("KEYBINDING " + f.s1 + " without a value");
        return;
      }
      case K::KeyValue: {
        CIMType t = f.type;
        // Numeric keys pick their type from the text. For example, "3.5" or "1e3" gives REAL64,
        // "-7" SINT64 and "42" UINT64. Text containing 0x skips the real test, so "0x1E" gives
        // UINT64 and "-0x10" gives SINT64.
        if (f.vt) {
          const String& s = m_text;
          bool hex = s.find("0x") != String::npos || s.find("0X") != String::npos;
          if (!hex && s.find_first_of(".eE") != String::npos) t = REAL64;
          else if (s.find('-') != String::npos) t = SINT64;
          else t = UINT64;
        }
        *static_cast<CIMValue*>(f.out) = ValueAccess::FromText(t, m_text);
        return;
      }
      case K::Value: {
        auto* out = static_cast<CIMValue*>(f.out);
        if (f.type == EMBEDDEDINSTANCE || f.type == EMBEDDEDCLASS) {
          // Whether the text held an instance or a class is not needed here.
          bool isInst = false;
          *out = EmbeddedFromText(m_text, f.emb, &isInst);
        } else {
          ValueAccess::AssignText(*out, f.type, m_text);
        }
        return;
      }
      case K::ArrayElem: {
        Frame& a = parentOf();
        if (f.type == EMBEDDEDINSTANCE || f.type == EMBEDDEDCLASS) {
          bool isInst = false;
          CIMValue v = EmbeddedFromText(m_text, f.emb, &isInst);
          // Sorting by what was parsed lets close detect arrays that mix instances and classes.
          if (isInst) a.insts.push_back(v.toCIMInstance());
          else a.classes.push_back(v.toCIMClass());
        } else {
          a.append(m_text);
        }
        return;
      }
      case K::ValueArray:
        // A deferred element failure is raised only now, so a structural error in the same array,
        // which throws earlier, is reported first.
        if (f.failed) std::rethrow_exception(f.failed);
        if (f.type == EMBEDDEDINSTANCE || f.type == EMBEDDEDCLASS) {
          if (!f.insts.empty() && !f.classes.empty()) Invalid("array mixes embedded instances and classes");
          *static_cast<CIMValue*>(f.out) = !f.classes.empty() ? ValueAccess::EmbeddedClasses(std::move(f.classes))
                                                              : ValueAccess::EmbeddedInstances(std::move(f.insts));
        }
        return;
      case K::ValueRef:
        if (f.children != 1) Invalid("VALUE.REFERENCE needs one path");
        *static_cast<CIMValue*>(f.out) = ValueAccess::Reference(std::move(f.path));
        return;
      case K::RefArrayElem:
        if (f.children != 1) Invalid("bad VALUE.REFARRAY");
        parentOf().paths.push_back(std::move(f.path));
        return;
      case K::RefArray:
        *static_cast<CIMValue*>(f.out) = ValueAccess::References(std::move(f.paths));
        return;
      case K::Property: {
        auto* p = static_cast<CIMProperty*>(f.out);
        // A property without a value element gets a null of its declared type.
        if (f.seen & 1) p->setValue(std::move(f.v1));
        else p->setValue(CIMValue::nullOf(p->getDataType()));
        if (f.seen & 2) {
          CIMDataType dt = p->getDataType();
          dt.refClassName = f.s1;
          p->setDataType(dt);
        }
        return;
      }
      case K::Qualifier: {
        auto* q = static_cast<CIMQualifier*>(f.out);
        // A VALUE is preferred over a VALUE.ARRAY. With neither, the qualifier gets a null of its
        // type.
        CIMValue v = (f.seen & 1)   ? std::move(f.v1)
                     : (f.seen & 2) ? std::move(f.v2)
                                    : CIMValue::nullOf(CIMDataType(f.type));
        *q = CIMQualifier(std::move(f.s1), std::move(v));
        return;
      }
      case K::ParamValue: {
        CIMValue v;
        switch (f.vt) {
          case 0: break;  // untyped and empty
          case 1: v = CIMValue::nullOf(CIMDataType(f.type)); break;
          case 2: v = ValueAccess::Embedded(std::move(f.inst)); break;
          case 3: v = ValueAccess::Embedded(std::move(f.cls)); break;
          case 4: v = ValueAccess::Reference(std::move(f.path)); break;
          default: v = std::move(f.v1);
        }
        // The flag set for RETURNVALUE routes the value to the response, not to f.out.
        if (f.seen & 1) {
          m_rsp.returnValue = std::move(v);
        } else {
          *static_cast<CIMParamValue*>(f.out) = CIMParamValue(std::move(f.s1), std::move(v));
        }
        return;
      }
      case K::NamedInstance: {
        if (!(f.seen & 1)) Invalid("element VALUE.NAMEDINSTANCE lacks INSTANCE");
        if (!(f.seen & 2)) Invalid("element VALUE.NAMEDINSTANCE lacks INSTANCENAME");
        auto* inst = static_cast<CIMInstance*>(f.out);
        // The instance takes its keys from the INSTANCENAME beside it.
        inst->setKeys(static_cast<CIMObjectPath*>(f.out2)->getKeys());
        return;
      }
      case K::ObjWithPath: {
        if (f.children != 2) Invalid(String(kTagNames[f.tag]) + " needs a path and an object");
        auto* o = static_cast<ReturnObject*>(f.out);
        // Classes carry no keys, so only instances copy them from the path.
        if (o->kind != ReturnObject::CLASS) o->instance.setKeys(o->path.getKeys());
        return;
      }
    }
  }

  // Moves the pending object to the sink, then resets the slot so it can take the next object. It
  // does nothing when no object is pending.
  void handOnObject() {
    if (!m_objectPending) return;
    m_objectPending = false;
    ReturnObject& o = m_rsp.objects.back();
    m_objectSink(std::move(o));
    o = ReturnObject();
  }

  void closeValueObject(Frame& f) {
    auto* o = static_cast<ReturnObject*>(f.out);
    // An INSTANCE wins when both kinds are present, and the class is then discarded.
    if (f.seen & 1) {
      o->kind = ReturnObject::INSTANCE;
      o->cls = CIMClass();
    } else if (f.seen & 2) {
      o->kind = ReturnObject::CLASS;
    } else {
      Invalid("element VALUE.OBJECT lacks CLASS");
    }
  }

  const Expect m_expect;
  // Frames 0..m_top are open. Frames above m_top are spare and kept for reuse.
  std::deque<Frame> m_frames;
  size_t m_top = 0;
  // Zero while decoding; otherwise the number of open elements inside the outermost ignored one,
  // that element included.
  int m_skip = 0;   // depth inside an ignored element
  int m_depth = 0;  // open elements
  int m_bodyDepth = 0;
  bool m_bodyOpen = false;  // inside (I)METHODRESPONSE
  // Set once an ERROR after a failure has replaced the response's content.
  bool m_rescued = false;
  String m_text;   // text of the innermost text element
  // The property count of the last instance closed, capped at 256.
  size_t m_lastPropertyCount = 0;
  CIMRequest m_req;
  CIMResponse m_rsp;
  // Target of a RETURNVALUE frame, whose result goes to m_rsp.returnValue.
  CIMParamValue m_retParam;

 public:
  // When set, IRETURNVALUE objects are handed on one at a time and not kept in the response.
  std::function<void(ReturnObject&&)> m_objectSink;
  bool m_objectPending = false;  // the slot holds an object not yet handed on
};

Decoder::Decoder(Expect expect, int emb, CIMType valueType) : m_impl(new Impl(expect, emb, valueType)) {}
Decoder::~Decoder() {}
void Decoder::start(const char* name, const char** atts) { m_impl->start(name, atts); }
void Decoder::chars(const char* text, size_t len) { m_impl->chars(text, len); }
void Decoder::end() { m_impl->end(); }
void Decoder::startAfterFailure(const char* name, const char** atts) { m_impl->startAfterFailure(name, atts); }
void Decoder::endAfterFailure() { m_impl->endAfterFailure(); }
bool Decoder::rescued() const { return m_impl->rescued(); }
bool Decoder::gotRoot() const { return m_impl->gotRoot; }
// Takes effect for objects opened after it is set.
void Decoder::setObjectSink(std::function<void(ReturnObject&&)> sink) { m_impl->m_objectSink = std::move(sink); }
CIMRequest& Decoder::request() { return m_impl->request(); }
CIMResponse& Decoder::response() { return m_impl->response(); }
CIMValue& Decoder::value() { return m_impl->value; }
CIMObjectPath& Decoder::path() { return m_impl->path; }
String& Decoder::text() { return m_impl->text; }
CIMProperty& Decoder::property() { return m_impl->property; }
CIMInstance& Decoder::instance() { return m_impl->instance; }
CIMClass& Decoder::cls() { return m_impl->cls; }
CIMParamValue& Decoder::param() { return m_impl->param; }
bool Decoder::isInstance() const { return m_impl->isInstance; }

}  // namespace Xml
}  // namespace CimXml
