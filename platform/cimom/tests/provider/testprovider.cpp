// A provider for tests and the benchmark: widgets (instance operations and
// methods), parts and the widget-part association, and 1000 bulk instances
// of ten properties each (100 and 10000 of Test_Bulk100 and Test_Bulk10000;
// Test_BulkBroken fails after 2000).
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cmpi/cmpimi.h"

namespace {

// Number of instances for any class whose name starts with Test_Bulk, other than Test_Bulk100,
// Test_Bulk10000 and Test_BulkBroken.
const int kBulkCount = 1000;
// Test_BulkBroken delivers this many instances and then returns a failed status, so callers see
// data followed by an error.
const int kBrokenAfter = 2000;

bool Is(const CmpiObjectPath& p, const char* cls) { return p.classPathIsA(cls); }
// A null filter matches every value; otherwise the match is an equality test that ignores case.
bool Named(const char* filter, const char* value) {
  return !filter || CimXml::EqualsIgnoreCase(filter, value);
}

// Keeps widgets, parts and the widget-part links in memory, guarded by m_mutex, and serves them
// through the instance, method and association interfaces.
class CTestProvider : public CmpiInstanceMI, public CmpiMethodMI, public CmpiAssociationMI {
 public:
  // Seeds widgets w1 to w3 with sizes 100, 200 and 300, labels "widget N" and flags 0, parts p1 to
  // p3, and links w1-p1, w1-p2 and w2-p3.
  CTestProvider(const CmpiBroker& b, const CmpiContext& c)
      : CmpiBaseMI(b, c), CmpiInstanceMI(b, c), CmpiMethodMI(b, c), CmpiAssociationMI(b, c) {
    for (int i = 1; i <= 3; ++i) {
      Widget w{static_cast<CMPIUint64>(i * 100), "widget " + std::to_string(i), 0};
      m_widgets["w" + std::to_string(i)] = w;
      m_parts["p" + std::to_string(i)] = "part " + std::to_string(i);
    }
    m_links = {{"w1", "p1"}, {"w1", "p2"}, {"w2", "p3"}};
  }

  CmpiStatus enumInstanceNames(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& cop) override {
    // Passes no property list, so Each builds full instances and only their paths are returned.
    return Each(cop, nullptr, [&](const CmpiInstance& i) { r.returnData(i.getObjectPath()); });
  }
  CmpiStatus enumInstances(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& cop,
                           const char** props) override {
    return Each(cop, props, [&](CmpiInstance&& i) { r.returnData(std::move(i)); });
  }
  CmpiStatus getInstance(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& cop,
                         const char** props) override {
    // Enumerates the whole class and keeps only the instance whose path equals cop, so a lookup on
    // a bulk class builds every bulk instance.
    CmpiStatus st = Each(cop, props, [&](const CmpiInstance& i) {
      if (i.getObjectPath().getCIMObjectPath() == cop.getCIMObjectPath()) r.returnData(i);
    });
    // Not found is reported only when enumeration succeeded; an error status from Each is passed
    // through after returnDone.
    if (st.rc() == CMPI_RC_OK && r.instances().empty()) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such widget");
    r.returnDone();
    return st;
  }
  CmpiStatus createInstance(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& cop,
                            const CmpiInstance& inst) override {
    if (!Is(cop, "Test_Widget")) return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED);
    // The Name property becomes the map key; Apply ignores it, so it is not stored in the Widget.
    std::string name = CmpiString(inst.getProperty("Name")).str();
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_widgets.count(name)) return CmpiStatus(CMPI_RC_ERR_ALREADY_EXISTS, "widget exists");
    Widget w{0, "", 0};
    Apply(w, inst, nullptr);
    m_widgets[name] = w;
    // The returned path uses the request's namespace directly rather than m_ns.
    CmpiObjectPath p(cop.getNameSpace().charPtr(), "Test_Widget");
    p.setKey("Name", CmpiData(name));
    r.returnData(p);
    r.returnDone();
    return CmpiStatus();
  }
  CmpiStatus setInstance(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& cop, const CmpiInstance& inst,
                         const char** props) override {
    std::lock_guard<std::mutex> l(m_mutex);
    // Key runs before the class test; a non-widget path is then rejected by the Is check with the
    // same not-found status.
    auto it = m_widgets.find(Key(cop));
    if (!Is(cop, "Test_Widget") || it == m_widgets.end()) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such widget");
    // Only the properties listed in props are changed; a null props applies every non-null Size,
    // Label and Flags value.
    Apply(it->second, inst, props);
    r.returnDone();
    return CmpiStatus();
  }
  CmpiStatus deleteInstance(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& cop) override {
    std::lock_guard<std::mutex> l(m_mutex);
    // erase returns 0 for an absent name, which gives the not-found status.
    if (!Is(cop, "Test_Widget") || !m_widgets.erase(Key(cop))) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such widget");
    r.returnDone();
    return CmpiStatus();
  }

  CmpiStatus invokeMethod(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& ref, const char* method,
                          const CmpiArgs& in, CmpiArgs& out) override {
    std::string m = method;
    if (m == "WhoAmI") {
      // Returns the context entry CMPIPrincipal as the method's return value.
      r.returnData(ctx.getEntry("CMPIPrincipal"));
    } else if (m == "Fail") {
      // The caller-chosen Code is cast straight to a return code and thrown as a status.
      CMPIUint32 code = in.getArg("Code");
      throw CmpiStatus(static_cast<CMPIrc>(code), "requested failure");
    } else if (m == "Echo") {
      // Copies every input argument to the output under the same name; an argument named Value, in
      // any case, is also returned as the method's result.
      for (unsigned i = 0; i < in.getArgCount(); ++i) {
        CmpiString name;
        CmpiData d = in.getArg(i, &name);
        out.setArg(name.charPtr(), d);
        if (name.equalsIgnoreCase("Value")) r.returnData(d);
      }
    } else if (m == "Resize") {
      // NewSize is read before taking the lock, and the widget is found through the Name key of
      // ref.
      CMPIUint64 size = in.getArg("NewSize");
      std::lock_guard<std::mutex> l(m_mutex);
      auto it = m_widgets.find(Key(ref));
      if (it == m_widgets.end()) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such widget");
      out.setArg("OldSize", CmpiData(it->second.size));
      it->second.size = size;
      // The old size goes out as OldSize and the result is the number 0.
      r.returnData(CmpiData(CMPIUint32(0)));
    } else {
      // The unknown method's name is the error message, and returnDone is not called.
      return CmpiStatus(CMPI_RC_ERR_METHOD_NOT_FOUND, method);
    }
    r.returnDone();
    return CmpiStatus();
  }

  CmpiStatus associators(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& op, const char* assocClass,
                         const char* resultClass, const char* role, const char* resultRole,
                         const char** props) override {
    // Build takes m_mutex itself, which is why Related calls this callback only after releasing
    // its lock.
    return Related(op, assocClass, resultClass, role, resultRole, [&](const CmpiObjectPath&, const CmpiObjectPath& other) {
      r.returnData(Build(other));
    });
  }
  CmpiStatus associatorNames(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& op, const char* assocClass,
                             const char* resultClass, const char* role, const char* resultRole) override {
    return Related(op, assocClass, resultClass, role, resultRole,
                   [&](const CmpiObjectPath&, const CmpiObjectPath& other) { r.returnData(other); });
  }
  CmpiStatus references(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& op, const char* resultClass,
                        const char* role, const char** props) override {
    // The resultClass argument is used as the association-class filter; there is no result-class
    // or result-role filter for references.
    return Related(op, resultClass, nullptr, role, nullptr,
                   [&](const CmpiObjectPath& link, const CmpiObjectPath&) { r.returnData(LinkInstance(link)); });
  }
  CmpiStatus referenceNames(const CmpiContext& ctx, CmpiResult& r, const CmpiObjectPath& op, const char* resultClass,
                            const char* role) override {
    return Related(op, resultClass, nullptr, role, nullptr,
                   [&](const CmpiObjectPath& link, const CmpiObjectPath&) { r.returnData(link); });
  }

 private:
  // The widget's name is its map key in m_widgets, not a field here.
  struct Widget {
    CMPIUint64 size;
    std::string label;
    CMPIUint32 flags;
  };

  // Test_Part paths are keyed by Id and all others by Name; if reading the key throws a
  // CmpiStatus, the empty string is returned instead.
  static std::string Key(const CmpiObjectPath& p) {
    try {
      return CmpiString(p.getKey(p.classPathIsA("Test_Part") ? "Id" : "Name")).str();
    } catch (const CmpiStatus&) {
      return std::string();
    }
  }

  // props is a null-terminated list matched ignoring case; null property values are skipped so
  // they never clear a field, and unknown names are ignored.
  static void Apply(Widget& w, const CmpiInstance& inst, const char** props) {
    auto wanted = [&](const char* n) {
      if (!props) return true;
      for (const char** p = props; *p; ++p)
        if (CimXml::EqualsIgnoreCase(*p, n)) return true;
      return false;
    };
    for (unsigned i = 0; i < inst.getPropertyCount(); ++i) {
      CmpiString name;
      CmpiData d = inst.getProperty(i, &name);
      if (!wanted(name.charPtr()) || d.isNullValue()) continue;
      if (name.equalsIgnoreCase("Size")) w.size = d;
      else if (name.equalsIgnoreCase("Label")) w.label = CmpiString(d).str();
      else if (name.equalsIgnoreCase("Flags")) w.flags = d;
    }
  }

  // Uses m_ns, so Each or Related must have set it for the current request before any path is
  // built here.
  CmpiObjectPath Path(const char* cls, const char* key, const std::string& value) const {
    CmpiObjectPath p(m_ns.c_str(), cls);
    p.setKey(key, CmpiData(value));
    return p;
  }

  CmpiInstance WidgetInstance(const std::string& name, const Widget& w) const {
    CmpiInstance i(Path("Test_Widget", "Name", name));
    i.setProperty("Name", CmpiData(name));
    i.setProperty("Size", CmpiData(w.size));
    i.setProperty("Label", CmpiData(w.label));
    i.setProperty("Flags", CmpiData(w.flags));
    return i;
  }

  CmpiInstance PartInstance(const std::string& id, const std::string& desc) const {
    CmpiInstance i(Path("Test_Part", "Id", id));
    i.setProperty("Id", CmpiData(id));
    i.setProperty("Description", CmpiData(desc));
    return i;
  }

  CmpiObjectPath LinkPath(const std::string& w, const std::string& p) const {
    CmpiObjectPath link(m_ns.c_str(), "Test_WidgetPart");
    link.setKey("GroupComponent", CmpiData(Path("Test_Widget", "Name", w)));
    link.setKey("PartComponent", CmpiData(Path("Test_Part", "Id", p)));
    return link;
  }

  CmpiInstance LinkInstance(const CmpiObjectPath& link) const {
    CmpiInstance i(link);
    i.setProperty("GroupComponent", link.getKey("GroupComponent"));
    i.setProperty("PartComponent", link.getKey("PartComponent"));
    return i;
  }

  // The caller must not hold m_mutex, a non-recursive lock; at throws if the name or id is absent,
  // and any path not of Test_Widget is treated as a part.
  CmpiInstance Build(const CmpiObjectPath& p) const {
    std::lock_guard<std::mutex> l(m_mutex);
    if (p.classPathIsA("Test_Widget")) {
      std::string n = Key(p);
      return WidgetInstance(n, m_widgets.at(n));
    }
    std::string id = Key(p);
    return PartInstance(id, m_parts.at(id));
  }

  // Needs no stored state or lock; for n = 7 the id is "bulk-0007", Counter 7, Size 7 * 4096 =
  // 28672, Ratio 1.0 and Enabled false because 7 is odd.
  static CmpiInstance BulkInstance(const char* ns, const char* cls, int n) {
    char id[32];
    snprintf(id, sizeof id, "bulk-%04d", n);
    CmpiObjectPath p(ns, cls);
    p.setKey("Id", CmpiData(id));
    CmpiInstance i(p);
    i.setProperty("Id", CmpiData(id));
    i.setProperty("Name", CmpiData(std::string("name of ") + id));
    i.setProperty("Caption", CmpiData(std::string("caption of ") + id));
    i.setProperty("Description", CmpiData(std::string("a bulk instance for measuring, number ") + id));
    i.setProperty("Counter", CmpiData(static_cast<CMPIUint32>(n)));
    i.setProperty("Size", CmpiData(static_cast<CMPIUint64>(n) * 4096u));
    i.setProperty("Ratio", CmpiData(static_cast<CMPIReal64>(n) / 7.0));
    i.setProperty("Enabled", CmpiData::Boolean(n % 2 == 0));
    i.setProperty("Created", CmpiData::DateTime("20240101120000.000000+000"));
    i.setProperty("Owner", CmpiData("bench"));
    return i;
  }

  template <class F>
  CmpiStatus Each(const CmpiObjectPath& cop, const char** props, F f) {
    std::string ns = cop.getNameSpace().str();
    std::string cls = cop.getClassName().str();
    // Any class starting with the nine characters Test_Bulk takes this path without the lock, and
    // m_ns is left unchanged.
    if (cls.compare(0, 9, "Test_Bulk") == 0) {
      // Test_Bulk100 gives 100, Test_Bulk10000 gives 10000 and other Test_Bulk names give
      // kBulkCount, after which Test_BulkBroken is reset to kBrokenAfter.
      int count = cls == "Test_Bulk100" ? 100 : cls == "Test_Bulk10000" ? 10000 : kBulkCount;
      if (cls == "Test_BulkBroken") count = kBrokenAfter;
      for (int n = 0; n < count; ++n) f(BulkInstance(ns.c_str(), cls.c_str(), n));
      // All instances were already handed to f before this error is returned.
      if (cls == "Test_BulkBroken") return CmpiStatus(CMPI_RC_ERR_FAILED, "the bulk store broke");
      return CmpiStatus();
    }
    // The lock stays held while f runs, so f must not lock m_mutex; the callers' callbacks only
    // hand data to the result.
    std::lock_guard<std::mutex> l(m_mutex);
    // Records the request namespace so Path, LinkPath and the instance builders produce paths in
    // it.
    m_ns = ns;
    if (Is(cop, "Test_Widget")) {
      for (const auto& w : m_widgets) f(WidgetInstance(w.first, w.second));
    } else if (Is(cop, "Test_Part")) {
      for (const auto& p : m_parts) f(PartInstance(p.first, p.second));
    } else if (Is(cop, "Test_WidgetPart")) {
      for (const auto& l2 : m_links) f(LinkInstance(LinkPath(l2.first, l2.second)));
    } else {
      return CmpiStatus(CMPI_RC_ERR_INVALID_CLASS);
    }
    return CmpiStatus();
  }

  // Calls f(link path, other end) for every link of the source object that
  // passes the filters.
  template <class F>
  CmpiStatus Related(const CmpiObjectPath& op, const char* assocClass, const char* resultClass, const char* role,
                     const char* resultRole, F f) {
    // A non-matching association class is not an error: the status is OK with no results.
    if (!Named(assocClass, "Test_WidgetPart")) return CmpiStatus();
    bool fromWidget = op.classPathIsA("Test_Widget");
    if (!fromWidget && !op.classPathIsA("Test_Part")) return CmpiStatus(CMPI_RC_ERR_INVALID_CLASS);
    // The widget is the GroupComponent end and the part the PartComponent end, so the roles and
    // the other class follow from the source's class.
    const char* myRole = fromWidget ? "GroupComponent" : "PartComponent";
    const char* otherRole = fromWidget ? "PartComponent" : "GroupComponent";
    const char* otherClass = fromWidget ? "Test_Part" : "Test_Widget";
    // Any role, result role or result class filter that does not match ends the call with OK and
    // no results.
    if (!Named(role, myRole) || !Named(resultRole, otherRole) || !Named(resultClass, otherClass)) return CmpiStatus();
    std::vector<std::pair<CmpiObjectPath, CmpiObjectPath>> found;
    {
      std::lock_guard<std::mutex> l(m_mutex);
      m_ns = op.getNameSpace().str();
      std::string key = Key(op);
      for (const auto& l2 : m_links) {
        // Keeps links whose widget or part side equals the source key; from w1 this yields (w1,
        // p1) and (w1, p2), so p1 and p2 are the other ends.
        if ((fromWidget ? l2.first : l2.second) != key) continue;
        found.emplace_back(LinkPath(l2.first, l2.second),
                           fromWidget ? Path("Test_Part", "Id", l2.second) : Path("Test_Widget", "Name", l2.first));
      }
    }
    // Callbacks run after the lock is released because associators calls Build, which locks
    // m_mutex again.
    for (const auto& fo : found) f(fo.first, fo.second);
    return CmpiStatus();
  }

  // mutable so that const members such as Build can lock it.
  mutable std::mutex m_mutex;
  // Namespace of the latest non-bulk request, used by every path built from stored data.
  std::string m_ns;
  std::map<std::string, Widget> m_widgets;
  std::map<std::string, std::string> m_parts;
  // Pairs of widget name and part id.
  std::vector<std::pair<std::string, std::string>> m_links;
};

}  // namespace

CIMOM_PROVIDER_BASE(CimomTestProvider)
CIMOM_INSTANCE_FACTORY(CTestProvider, CimomTestProvider)
CIMOM_METHOD_FACTORY(CTestProvider, CimomTestProvider)
CIMOM_ASSOCIATION_FACTORY(CTestProvider, CimomTestProvider)
