/*
 * Implements the provider's CIM operations. Each public entry logs its arguments when debug is on
 * and hands a lambda to Frame. Frame authorizes the caller, runs the private worker and turns
 * thrown CmpiStatus or std exceptions into the returned status. Workers resolve the request to a
 * data mask (from the class id, a CProgenitor, a CAssociator or a CReferences), fetch those
 * records through CProviderData, build objects with CreateObjects and stream the kept ones to the
 * result with Return. Association results are filtered in memory by comparing end references with
 * the source path. Methods first confirm that the addressed object exists, then send one IPC
 * request.
 */
#include "providercore.h"

#include <dlfcn.h>
#include <strings.h>

#include <string>
#include <unordered_set>

#include "associator.h"
#include "providercommon.h"
#include "providerdata.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zublog.h"

namespace {

// The END line goes through here, so it is logged only when the work returns instead of throwing.
void Debug(const char* line) {
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "%s", line);
}

// Steps common to every operation: authorize the caller, do the work, and
// turn what the work throws into the operation's status. `line` is the
// operation's own line in its error texts.
template <class F>
CmpiStatus Frame(CProviderCore& core, const CmpiContext& ctx, int line, const char* end, F work) {
  // Authorization runs before any daemon data is fetched. A refused caller gets the code authorize
  // returned, with the text "access denied" only for that code and an empty text otherwise.
  try {
    CMPIrc rc = core.authorize(ctx);
    if (rc != CMPI_RC_OK) return CmpiStatus(rc, rc == CMPI_RC_ERR_ACCESS_DENIED ? "access denied" : "");
    rc = work();
    Debug(end);
    return CmpiStatus(rc);
  } catch (const CmpiStatus& st) {
    ZUBLIB_Log(LOG_INFO, "ProviderCore(%d.r862): ZUB: CMPI error (%d)", line, static_cast<int>(st.rc()));
    return st;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_INFO, "ProviderCore(%d.r862): ZUB: std exception: %s", line, e.what());
    return CmpiStatus(CMPI_RC_ERR_FAILED);
  } catch (...) {
    return CmpiStatus(CMPI_RC_ERR_FAILED);
  }
}

void Return(CZubObjectList& list, CmpiResult& rslt) {
  // Each object is moved into the result and the result is then closed; the list is left holding
  // moved-from objects.
  for (CmpiObjectEx& o : list) std::move(o).returnTo(rslt);
  rslt.returnDone();
}

// A path that names only the request's namespace: every built object
// matches it.
CmpiObjectPath NamespacePath(const CmpiObjectPath& op) {
  return CmpiObjectPath(op.getCIMObjectPath().getNameSpace().c_str(), "");
}

// The path's full string form is the key for matching association ends against result objects, so
// two paths count as the same object only when these strings are equal.
std::string Identity(const CmpiObjectPath& p) { return p.getCIMObjectPath().toString(); }

// The end of an association in key `index`.
CmpiObjectPath End(const CmpiObjectPath& assn, unsigned index) { return static_cast<CmpiObjectPath>(assn.getKey(index)); }

// An online that a node of this cluster hands to its master carries
// bForwarded true; a peer's online carries none.
bool Forwarded(const CmpiArgs& in) {
  // Arguments are scanned by index because the name is matched ignoring case. The first bForwarded
  // found decides, and a null, non-boolean or absent value counts as not forwarded.
  for (unsigned i = 0; i < in.getArgCount(); ++i) {
    CmpiString name;
    CmpiData value = in.getArg(i, &name);
    if (strcasecmp(name.charPtr(), "bForwarded") == 0)
      return !value.isNullValue() && value.type() == CMPI_boolean && value.getBoolean();
  }
  return false;
}

}  // namespace

CProviderCore::CProviderCore(const CmpiBroker& broker, const CmpiContext& ctx)
    : CmpiBaseMI(broker, ctx),
      CmpiInstanceMI(broker, ctx),
      CmpiMethodMI(broker, ctx),
      CmpiAssociationMI(broker, ctx) {}

CProviderCore::~CProviderCore() {
  // The library is unloaded only when a handle was stored.
  if (m_hQum) dlclose(m_hQum);
}

// --- instances ----------------------------------------------------------------------

CMPIrc CProviderCore::Enumerate(CmpiResult& rslt, const CmpiObjectPath& cop, const char** properties,
                                bool instances) {
  // An empty class name maps to every served class and an unknown name to 0. The data mask comes
  // straight from this id, and no resource name is passed.
  const uint32_t classId = ZUBPRV_ClassNameToID(cop.getClassName().charPtr());
  CProviderData data;
  CMPIrc rc = data.GetData(CProgenitor::ProcessProgenitorIDs(classId));
  if (rc != CMPI_RC_OK) return rc;  // not even done
  CZubObjectList list;
  // The class id doubles as the class mask, so ZUBPRV_ALL_CLASSES builds objects of every class
  // into one list.
  data.CreateObjects(list, classId, cop, properties, instances);
  Return(list, rslt);
  return CMPI_RC_OK;
}

CmpiStatus CProviderCore::enumInstanceNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(99.r862): enumInstanceNames: BEGIN");
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(122.r862): enumInstanceNames: Class=%s", cop.getClassName().charPtr());
  }
  return Frame(*this, ctx, 146, "ProviderCore(148.r862): enumInstanceNames: END",
               [&] { return Enumerate(rslt, cop, nullptr, false); });
}

CmpiStatus CProviderCore::enumInstances(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                        const char** properties) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(163.r862): enumInstances: BEGIN");
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(186.r862): enumInstances: Class=%s", cop.getClassName().charPtr());
  }
  return Frame(*this, ctx, 215, "ProviderCore(217.r862): enumInstances: END",
               [&] { return Enumerate(rslt, cop, properties, true); });
}

CMPIrc CProviderCore::Get(CmpiResult& rslt, const CmpiObjectPath& cop, const char** properties) {
  // The progenitor supplies the class id, the data mask and the resource name from the path's key,
  // so only that resource's records are fetched.
  CProgenitor progenitor;
  CMPIrc rc = progenitor.Process(cop);
  if (rc != CMPI_RC_OK) return rc;
  CProviderData data;
  rc = data.GetData(progenitor.DataMask(), progenitor.ResourceName());
  if (rc != CMPI_RC_OK) return rc;
  CZubObjectList list;
  data.CreateObjects(list, progenitor.ClassId(), cop, properties, true);
  // Built against the requested path, the list must hold exactly one object. Both none and several
  // report not found, and nothing reaches the result.
  if (list.size() != 1) return CMPI_RC_ERR_NOT_FOUND;
  Return(list, rslt);
  return CMPI_RC_OK;
}

CmpiStatus CProviderCore::getInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                      const char** properties) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(232.r862): getInstance: BEGIN");
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(253.r862): getInstance: Class=%s", cop.getClassName().charPtr());
  }
  return Frame(*this, ctx, 290, "ProviderCore(292.r862): getInstance: END",
               [&] { return Get(rslt, cop, properties); });
}

// --- methods --------------------------------------------------------------------------

CMPIrc CProviderCore::Invoke(CmpiResult& rslt, const CmpiObjectPath& ref, const char* methodName,
                             const CmpiArgs& in) {
  // The addressed object must exist before any request is sent. This is checked the same way Get
  // does it, but building names only.
  CProgenitor progenitor;
  CMPIrc rc = progenitor.Process(ref);
  if (rc != CMPI_RC_OK) return rc;
  {
    CProviderData data;
    rc = data.GetData(progenitor.DataMask(), progenitor.ResourceName());
    if (rc != CMPI_RC_OK) return rc;
    CZubObjectList list;
    data.CreateObjects(list, progenitor.ClassId(), ref, nullptr, false);
    if (list.size() != 1) return CMPI_RC_ERR_NOT_FOUND;
  }
  // The addressed resource; a cluster has none, which the daemon refuses.
  char* resource = const_cast<char*>(progenitor.ResourceName());
  uint32_t result;
  switch (ZUBPRV_MethodToID(methodName)) {
    case ZUBPRV_METHOD_RECEIVE_HEALTH_TABLE: {
      Debug("ProviderCore(366.r862): invokemethod: RECEIVE_HEALTH");
      // The record points into table's text, so table must outlive the ZUBIPC_SendEx call, which
      // it does inside this case's block.
      CmpiString table = in.getArg("strTable");
      XZUBIPCRECEIVEHEALTHTABLE rec = {sizeof rec, const_cast<char*>(table.charPtr())};
      result = ZUBIPC_SendEx(IPC_RECEIVE_HEALTH_TABLE, &rec, sizeof rec, nullptr, 0, ZUBIPC_CHANNEL_PROVIDER, -1);
      break;
    }
    case ZUBPRV_METHOD_REPORT_CLUSTER_HEALTH: {
      Debug("ProviderCore(398.r862): invokemethod: REPORT_CLUSTER_HEALTH");
      CmpiString cluster = in.getArg("strClusterName");
      CmpiString monitor = in.getArg("strMonitorName");
      CMPIUint32 health = in.getArg("nHealth");
      XZUBIPCUPDATECLUSTERHEALTH rec = {sizeof rec, const_cast<char*>(cluster.charPtr()),
                                        const_cast<char*>(monitor.charPtr()), health, 0};
      result = ZUBIPC_SendEx(IPC_UPDATE_CLUSTER_HEALTH, &rec, sizeof rec, nullptr, 0, ZUBIPC_CHANNEL_PROVIDER, -1);
      break;
    }
    case ZUBPRV_METHOD_OFFLINE: {
      Debug("ProviderCore(440.r862): invokemethod: OFFLINE");
      // Offline passes 0 in the field where online passes its flags, and it passes no node.
      XZUBIPCRESOURCECONTROL rec = {sizeof rec, resource, 0, 0, nullptr};
      result = ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &rec, sizeof rec, nullptr, 0, ZUBIPC_CHANNEL_PROVIDER, -1);
      break;
    }
    case ZUBPRV_METHOD_ONLINE: {
      Debug("ProviderCore(468.r862): invokemethod: ONLINE");
      CmpiData node = in.getArg("strNode");
      // nodeName is declared at case scope so the pointer taken from it stays valid through the
      // send. A null strNode sends a null node pointer.
      CmpiString nodeName;
      if (!node.isNullValue()) nodeName = static_cast<CmpiString>(node);
      // The low bit separates online from offline, which sends 0. A forwarded online therefore
      // sends 1 | ZUBIPC_ONLINE_FORWARDED, and a peer's online sends 1.
      const uint32_t online = 1 | (Forwarded(in) ? ZUBIPC_ONLINE_FORWARDED : 0);
      XZUBIPCRESOURCECONTROL rec = {sizeof rec, resource, online, 0,
                                    node.isNullValue() ? nullptr : const_cast<char*>(nodeName.charPtr())};
      result = ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &rec, sizeof rec, nullptr, 0, ZUBIPC_CHANNEL_PROVIDER, -1);
      break;
    }
    case ZUBPRV_METHOD_POST_MIGRATE_CLEANUP: {
      Debug("ProviderCore(513.r862): invokemethod: POST_MIGRATE_CLEANUP");
      // nType is read as signed and passed bit for bit as unsigned, so -1 arrives as 0xFFFFFFFF.
      CMPISint32 type = in.getArg("nType");
      XZUBIPCPOSTMIGRATECLEANUP rec = {sizeof rec, resource, static_cast<uint32_t>(type), 0};
      result = ZUBIPC_SendEx(IPC_POST_MIGRATE_CLEANUP, &rec, sizeof rec, nullptr, 0, ZUBIPC_CHANNEL_PROVIDER, -1);
      break;
    }
    // An unknown method name, and a null one (MethodToID gives 0), returns before anything is
    // sent.
    default:
      Debug("ProviderCore(544.r862): invokemethod: NOT_FOUND");
      return CMPI_RC_ERR_METHOD_NOT_FOUND;
  }
  // A failed request is not a failed operation: its code is the result.
  rslt.returnData(CmpiData(static_cast<CMPIUint32>(result)));
  rslt.returnDone();
  return CMPI_RC_OK;
}

CmpiStatus CProviderCore::invokeMethod(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& ref,
                                       const char* methodName, const CmpiArgs& in, CmpiArgs&) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(309.r862): invokemethod: BEGIN");
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(334.r862): invokeMethod: Class=%s, Method=%s", ref.getClassName().charPtr(),
               ZubPrvShow(methodName));
  }
  return Frame(*this, ctx, 557, "ProviderCore(559.r862): invokemethod: END",
               [&] { return Invoke(rslt, ref, methodName, in); });
}

// --- associations -----------------------------------------------------------------------

// Only objects that an association joins to the source itself are returned:
// the associations of the result classes are built, those whose end in the
// source's role is the source give the wanted ends, and the result objects
// are those ends.
CMPIrc CProviderCore::Associators(CmpiResult& rslt, const CmpiObjectPath& op, const char* assocClass,
                                  const char* resultClass, const char* role, const char* resultRole,
                                  const char** properties, bool instances) {
  // The associator resolves the source's progenitor, the result class mask and the data mask from
  // the request's filters.
  CAssociator associator;
  CMPIrc rc = associator.Process(op, assocClass, resultClass, role, resultRole);
  if (rc != CMPI_RC_OK) return rc;
  CProviderData data;
  rc = data.GetData(associator.DataMask(), associator.Progenitor().ResourceName());
  if (rc != CMPI_RC_OK) return rc;
  const CmpiObjectPath ns = NamespacePath(op);

  // Holds the identities of the ends opposite the source. When it stays empty, the source is in no
  // association and the result classes are never built.
  std::unordered_set<std::string> joined;
  CZubObjectList assns;
  // Every association between the progenitor's class and the result classes is built against the
  // namespace-only path, so all of them exist before any filtering.
  data.CreateObjects(assns, ZubPrvAssociationsBetween(associator.Progenitor().ClassId(), associator.ResultMask()), ns,
                     nullptr, false);
  for (const CmpiObjectEx& a : assns) {
    const CmpiObjectPath path = a.path();
    // Both ends are tried, so the source may sit at key 0 or key 1. For an association (A, B) with
    // op matching A, B's identity is collected; if op matches both ends, both are collected.
    for (unsigned i = 0; i < 2; ++i)
      if (ZubPrvPathMatches(End(path, i), op)) joined.insert(Identity(End(path, 1 - i)));
  }

  CZubObjectList results, own;
  if (!joined.empty()) data.CreateObjects(results, associator.ResultMask(), ns, properties, instances);
  // Only result objects whose identity was collected move to own; the rest are discarded with
  // results.
  for (CmpiObjectEx& o : results)
    if (joined.count(Identity(o.path()))) own.push_back(std::move(o));
  Return(own, rslt);
  return CMPI_RC_OK;
}

CmpiStatus CProviderCore::associatorNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                          const char* assocClass, const char* resultClass, const char* role,
                                          const char* resultRole) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(577.r862): associatorNames: BEGIN");
    ZUBLIB_Log(LOG_DEBUG,
               "ProviderCore(604.r862): associatorNames: Class=%s, AssocClass=%s, ResultClass=%s, Role=%s, "
               "ResultRole=%s",
               op.getClassName().charPtr(), ZubPrvShow(assocClass), ZubPrvShow(resultClass), ZubPrvShow(role),
               ZubPrvShow(resultRole));
  }
  return Frame(*this, ctx, 644, "ProviderCore(646.r862): associatorNames: END", [&] {
    return Associators(rslt, op, assocClass, resultClass, role, resultRole, nullptr, false);
  });
}

CmpiStatus CProviderCore::associators(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                      const char* assocClass, const char* resultClass, const char* role,
                                      const char* resultRole, const char** properties) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(665.r862): associators: BEGIN");
    ZUBLIB_Log(LOG_DEBUG,
               "ProviderCore(693.r862): associators: Class=%s, AssocClass=%s, ResultClass=%s, Role=%s, "
               "ResultRole=%s",
               op.getClassName().charPtr(), ZubPrvShow(assocClass), ZubPrvShow(resultClass), ZubPrvShow(role),
               ZubPrvShow(resultRole));
  }
  return Frame(*this, ctx, 733, "ProviderCore(735.r862): associators: END", [&] {
    return Associators(rslt, op, assocClass, resultClass, role, resultRole, properties, true);
  });
}

// Only the associations with the source at one of their ends.
CMPIrc CProviderCore::References(CmpiResult& rslt, const CmpiObjectPath& op, const char* resultClass,
                                 const char* role, const char** properties, bool instances) {
  CReferences references;
  CMPIrc rc = references.Process(op, resultClass, role);
  if (rc != CMPI_RC_OK) return rc;
  CProviderData data;
  rc = data.GetData(references.DataMask(), references.Progenitor().ResourceName());
  if (rc != CMPI_RC_OK) return rc;
  CZubObjectList assns, own;
  // Here the result mask names association classes. They are built with the caller's property list
  // and kept only when either end matches the source.
  data.CreateObjects(assns, references.ResultMask(), NamespacePath(op), properties, instances);
  for (CmpiObjectEx& a : assns) {
    const CmpiObjectPath path = a.path();
    if (ZubPrvPathMatches(End(path, 0), op) || ZubPrvPathMatches(End(path, 1), op)) own.push_back(std::move(a));
  }
  Return(own, rslt);
  return CMPI_RC_OK;
}

CmpiStatus CProviderCore::referenceNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                         const char* resultClass, const char* role) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(751.r862): referenceNames: BEGIN");
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(777.r862): referenceNames: Class=%s, ResultClass=%s, Role=%s",
               op.getClassName().charPtr(), ZubPrvShow(resultClass), ZubPrvShow(role));
  }
  return Frame(*this, ctx, 815, "ProviderCore(817.r862): referenceNames: END",
               [&] { return References(rslt, op, resultClass, role, nullptr, false); });
}

CmpiStatus CProviderCore::references(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                     const char* resultClass, const char* role, const char** properties) {
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(834.r862): references: BEGIN");
    ZUBLIB_Log(LOG_DEBUG, "ProviderCore(860.r862): references: Class=%s, ResultClass=%s, Role=%s",
               op.getClassName().charPtr(), ZubPrvShow(resultClass), ZubPrvShow(role));
  }
  return Frame(*this, ctx, 898, "ProviderCore(900.r862): references: END",
               [&] { return References(rslt, op, resultClass, role, properties, true); });
}
