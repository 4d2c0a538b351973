// Codec access to the storage of values: values made from wire text and
// objects without copying them again.
#pragma once

#include "cimxml/cimobject.h"

namespace CimXml {

struct ValueAccess {
  // A single value of type t (not an embedded object or a reference) from its
  // text; string texts are moved into the value.
  static CIMValue FromText(CIMType t, String& text);
  // The same, made in `out` itself.
  static void AssignText(CIMValue& out, CIMType t, String& text);
  // An array value of type t without elements, and one more element of it.
  static CIMValue EmptyArray(CIMType t);
  static void AppendText(CIMValue& array, String& text);

  static CIMValue Reference(CIMObjectPath&& p);
  static CIMValue References(Array<CIMObjectPath>&& ps);
  static CIMValue Embedded(CIMInstance&& inst);
  static CIMValue Embedded(CIMClass&& cls);
  static CIMValue EmbeddedInstances(Array<CIMInstance>&& insts);
  static CIMValue EmbeddedClasses(Array<CIMClass>&& classes);

 private:
  // A value holding one object of type t, and an array value of them.
  template <class T>
  static CIMValue Object(CIMType t, T&& object);
  template <class T>
  static CIMValue Objects(CIMType t, Array<T>&& objects);
};

}  // namespace CimXml
