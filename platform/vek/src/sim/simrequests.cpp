// Requests: the SDK's operations (on a node's socket) and the control
// commands of vekctl (on any socket).
#include <arpa/inet.h>
#include <strings.h>

#include "simulator.h"
#include "vek/veksdk.h"

using vekstate::XNode;
using vekstate::XResource;
using vekwire::ParseInt;

namespace {
// The SDK operations as they travel, also the names that injections use.
const char* const kSdkOps[] = {"Register",         "Query_Epoch",     "ListNodes",
                               "NodeNumber",       "NodeNumToName",   "ClusterDN",
                               "ClusterName",      "ClusterIPAddress", "NumberResources",
                               "ListResources",    "ResourceControl", "NumPools",
                               "WherePools",       "ScanForNewDevices", "Rebuild_Database",
                               "Rexec"};

// "VEK_Register", "register" and "Register" name the same operation.
std::string CanonicalOp(const std::string& text) {
  // A "VEK_" prefix in any case is dropped only when something follows it, then the name is
  // matched case-insensitively; "vek_rexec" gives "Rexec", and an unknown name gives an empty
  // string.
  std::string t = text;
  if (t.size() > 4 && strncasecmp(t.c_str(), "VEK_", 4) == 0) t = t.substr(4);
  for (const char* op : kSdkOps)
    if (strcasecmp(op, t.c_str()) == 0) return op;
  return std::string();
}
}  // namespace

// REGISTER is tried first, then control commands, and anything HandleControl does not know is
// passed on as an SDK operation.
void CSimulator::Handle(XConn& c, const Fields& req) {
  if (req[0] == "REGISTER") {
    HandleRegister(c, req);
  } else if (!HandleControl(c, req)) {
    HandleSdk(c, req);
  }
}

// Takes the first injection that names this operation or names none; its count is decremented and
// the entry erased at zero, and the return right after the erase keeps the iterator from being
// used again.
bool CSimulator::TakeInjection(const std::string& op, int* code) {
  for (auto it = injections_.begin(); it != injections_.end(); ++it) {
    if (!it->op.empty() && it->op != op) continue;
    *code = it->code;
    if (--it->count <= 0) injections_.erase(it);
    Log("%s answers the injected code %d", op.c_str(), *code);
    return true;
  }
  return false;
}

void CSimulator::HandleRegister(XConn& c, const Fields& req) {
  // REGISTER client [handle]: the connection becomes the client's event stream.
  const XNode* n = cluster_.Node(c.node);
  // Checks run in order: bad arguments, then an injection, then membership; an injected 0 leaves
  // code at VEK_OK, so the registration goes on and only the injection is used up.
  int code = VEK_OK;
  if (!n || req.size() < 2 || req.size() > 3)
    code = VEK_E_INVALID_PARAMETER;
  else if (TakeInjection("Register", &code))
    ;
  else if (!n->member)
    code = VEK_E_NOT_JOINED;
  long long id = 0;
  // A handle the client passes back must parse as 1 to INT64_MAX and is only checked when nothing
  // else failed.
  if (code == VEK_OK && req.size() == 3 && !ParseInt(req[2], 1, INT64_MAX, &id))
    code = VEK_E_INVALID_HANDLE;
  if (code != VEK_OK) {
    Reply(c, code, {vekwire::ReturnText(code)});
    // A failed registration gets its reply and the connection closes once the reply is sent.
    c.closeAfterFlush = true;
    return;
  }
  // From here the connection carries only events, and no "." line ends this reply: the handle line
  // is followed directly by the first EPOCH event.
  c.events = true;
  c.regId = id ? static_cast<uint64_t>(id) : nextRegId_++;
  c.client = req[1];
  Log("%s registered on %s (handle %llu)", c.client.c_str(), n->name.c_str(),
      static_cast<unsigned long long>(c.regId));
  SendLine(c, {"0", std::to_string(c.regId)});
  // The EPOCH event carries the epoch, the literal 1, the member mask and the master mask.
  SendLine(c, {"EPOCH", std::to_string(cluster_.epoch), "1", std::to_string(cluster_.MemberMask()),
               std::to_string(MasterMask())});
}

// Returns false only for a command it does not know, so Handle tries it as an SDK operation; each
// known command sends exactly one reply.
bool CSimulator::HandleControl(XConn& c, const Fields& req) {
  const std::string& cmd = req[0];
  std::string error;
  auto fail = [&](int code, const std::string& text) { Reply(c, code, {text}); };
  // Resolves the node named at req[i]; when it is missing or unknown, the error reply is already
  // sent and false is returned.
  auto nodeArg = [&](size_t i, int* node) {
    *node = i < req.size() ? FindNode(req[i]) : -1;
    if (*node < 0) fail(VEK_E_NO_SUCH_OBJECT, "no node " + (i < req.size() ? req[i] : ""));
    return *node >= 0;
  };

  if (cmd == "ADDNODE") {
    // -1 stands for "no number given" and is passed on to AddNode.
    long long number = -1;
    if (req.size() < 3 || req.size() > 4 ||
        (req.size() == 4 && !ParseInt(req[3], 0, VEK_MAX_NODES - 1, &number))) {
      fail(VEK_E_INVALID_PARAMETER, "usage: add-node NAME ROOT [NUMBER]");
      return true;
    }
    int code = AddNode(req[1], req[2], static_cast<int>(number), &error);
    code ? fail(code, error) : Reply(c, VEK_OK);
  } else if (cmd == "JOIN" || cmd == "LEAVE" || cmd == "KILL") {
    int node;
    if (!nodeArg(1, &node)) return true;
    // KILL is a Leave with the flag set; JOIN and LEAVE differ only in the call made.
    int code = cmd == "JOIN" ? Join(node) : Leave(node, cmd == "KILL");
    code ? fail(code, cluster_.NodeName(node) + ": " + vekwire::ReturnText(code)) : Reply(c, 0);
  } else if (cmd == "ADDRES" || cmd == "SET") {
    if (req.size() < 2) {
      fail(VEK_E_INVALID_PARAMETER, "a resource name is needed");
      return true;
    }
    // Resource settings start at req[2]; ADDRES creates the resource, while SET changes an
    // existing one.
    int code = SetResource(req[1], req, 2, cmd == "ADDRES", &error);
    code ? fail(code, error) : Reply(c, VEK_OK);
  } else if (cmd == "DELRES") {
    if (req.size() != 2) {
      fail(VEK_E_INVALID_PARAMETER, "usage: remove-resource NAME");
      return true;
    }
    int code = RemoveResource(req[1]);
    code ? fail(code, "no resource " + req[1]) : Reply(c, VEK_OK);
  } else if (cmd == "INJECT") {
    // INJECT CODE [OPERATION [COUNT]]: COUNT defaults to 1, and "any" or an omitted operation
    // leaves op empty, which TakeInjection matches against every operation.
    long long code, count = 1;
    XInjection inj;
    if (req.size() < 2 || req.size() > 4 || !ParseInt(req[1], 0, 1000, &code) ||
        (req.size() > 3 && !ParseInt(req[3], 1, 1000000, &count))) {
      fail(VEK_E_INVALID_PARAMETER, "usage: inject CODE [OPERATION [COUNT]]");
      return true;
    }
    // The assignment inside the condition stores the canonical name and rejects names CanonicalOp
    // does not know.
    if (req.size() > 2 && req[2] != "any" && (inj.op = CanonicalOp(req[2])).empty()) {
      fail(VEK_E_INVALID_PARAMETER, "no SDK operation " + req[2]);
      return true;
    }
    inj.code = static_cast<int>(code);
    inj.count = static_cast<int>(count);
    injections_.push_back(inj);
    Reply(c, VEK_OK);
  } else if (cmd == "DURATION") {
    long long ms;
    if (req.size() != 2 || !ParseInt(req[1], 0, 600000, &ms)) {
      fail(VEK_E_INVALID_PARAMETER, "a duration is 0 to 600000 milliseconds");
      return true;
    }
    cluster_.durationMs = static_cast<int>(ms);
    Reply(c, VEK_OK);
  } else if (cmd == "STATE") {
    // Reports a copy of the cluster with self set to the asking connection's node, which is -1 on
    // the control socket.
    vekstate::XCluster view = cluster_;
    view.self = c.node;
    Reply(c, VEK_OK, {}, vekstate::ToLines(view));
  } else if (cmd == "LOG") {
    Lines lines;
    for (const auto& e : log_) {
      // A command entry reads "running" until its process is both reaped and its output drained.
      std::string status = e.pid > 0 && !(e.reaped && e.drained) ? "running" : e.status;
      lines.push_back({"ENTRY", std::to_string(e.seq), e.kind, std::to_string(e.node),
                       cluster_.NodeName(e.node), status, e.detail, e.output});
    }
    Reply(c, VEK_OK, {}, lines);
  } else if (cmd == "LOGCLEAR") {
    log_.clear();
    Reply(c, VEK_OK);
  } else if (cmd == "CONFIGD") {
    std::string args;
    // The arguments are joined with single spaces and logged under the connection's node.
    for (size_t i = 1; i < req.size(); ++i) args += (i > 1 ? " " : "") + req[i];
    AddLog("configd", c.node, "", args);
    Reply(c, VEK_OK);
  } else if (cmd == "STOP") {
    // The reply is only queued; Run's final flush sends it after the loop ends.
    Reply(c, VEK_OK);
    stop_ = true;
  } else {
    return false;
  }
  return true;
}

void CSimulator::HandleSdk(XConn& c, const Fields& req) {
  // Checks run in order: known operation, a node's socket, an injection, and then membership,
  // which every operation except Query_Epoch needs.
  std::string op = CanonicalOp(req[0]);
  const XNode* self = cluster_.Node(c.node);
  // Register cannot arrive this way, since it only works as REGISTER on the event stream.
  if (op.empty() || op == "Register") {
    Reply(c, VEK_E_INVALID_PARAMETER, {"unknown request " + req[0]});
    return;
  }
  if (!self) {
    Reply(c, VEK_E_INVALID_PARAMETER, {"SDK operations need a node's socket"});
    return;
  }
  int code;
  if (TakeInjection(op, &code)) {
    Reply(c, code, {vekwire::ReturnText(code)});
    return;
  }
  if (op == "Query_Epoch") {
    bool m = self->member;
    // A node that is not a member gets epoch 0 and mask 0 instead of an error.
    Reply(c, VEK_OK, {std::to_string(m ? cluster_.epoch : 0), std::to_string(m ? cluster_.MemberMask() : 0)});
    return;
  }
  if (!self->member) {
    Reply(c, VEK_E_NOT_JOINED, {vekwire::ReturnText(VEK_E_NOT_JOINED)});
    return;
  }
  auto bad = [&]() { Reply(c, VEK_E_INVALID_PARAMETER, {"bad arguments"}); };
  long long v;
  if (op == "ListNodes") {
    Fields head;
    // The head holds one field per possible node, its number or -1, then a bitmask of configured
    // nodes; with nodes 0 and 2 it reads "0 -1 2 -1 ... 5".
    uint32_t configured = 0;
    for (int i = 0; i < VEK_MAX_NODES; ++i) {
      bool have = cluster_.Node(i) != nullptr;
      head.push_back(std::to_string(have ? i : -1));
      if (have) configured |= 1u << i;
    }
    head.push_back(std::to_string(configured));
    Reply(c, VEK_OK, head);
  } else if (op == "NodeNumber") {
    Reply(c, VEK_OK, {std::to_string(self->number)});
  } else if (op == "NodeNumToName") {
    // Any unsigned 32-bit value parses, so a number past the node range gets its own error instead
    // of "bad arguments".
    if (req.size() != 2 || !ParseInt(req[1], 0, UINT32_MAX, &v)) return bad();
    if (v >= VEK_MAX_NODES) return Reply(c, VEK_E_INVALID_PARAMETER, {"node number out of range"});
    const XNode* n = cluster_.Node(static_cast<int>(v));
    if (!n) return Reply(c, VEK_E_NO_SUCH_OBJECT, {"no node " + req[1]});
    Reply(c, VEK_OK, {n->name});
  } else if (op == "ClusterDN") {
    Reply(c, VEK_OK, {cluster_.dn});
  } else if (op == "ClusterName") {
    Reply(c, VEK_OK, {cluster_.name});
  } else if (op == "ClusterIPAddress") {
    Reply(c, VEK_OK, {cluster_.ip});
  } else if (op == "NumberResources") {
    Reply(c, VEK_OK, {std::to_string(cluster_.resources.size())});
  } else if (op == "ListResources") {
    Lines lines;
    for (const auto& r : cluster_.resources) lines.push_back(ResourceFields(r));
    Reply(c, VEK_OK, {}, lines);
  } else if (op == "ResourceControl") {
    // ResourceControl OP NAME TARGET
    long long operation, target;
    if (req.size() != 4 || !ParseInt(req[1], INT32_MIN, INT32_MAX, &operation) ||
        !ParseInt(req[3], INT32_MIN, INT32_MAX, &target))
      return bad();
    // -1 is kept as a valid target, and any other value outside 0 to VEK_MAX_NODES-1 becomes -2,
    // which is answered with INVALID_PARAMETER without calling Control.
    if (target >= VEK_MAX_NODES || target < -1) target = -2;
    XResource* r = nullptr;
    code = target == -2 ? VEK_E_INVALID_PARAMETER
                        : Control(static_cast<int>(operation), req[2], static_cast<int>(target), &r);
    // A resource is returned only when Control hands one back and succeeds; otherwise the reply is
    // the code and its text.
    if (r && code == VEK_OK)
      Reply(c, code, ResourceFields(*r));
    else
      Reply(c, code, {vekwire::ReturnText(code)});
  } else if (op == "NumPools") {
    size_t n = 0;
    // Each pool adds 1, since the comparison counts as 0 or 1.
    for (const auto& r : cluster_.resources) n += r.type == VEK_TYPE_POOL;
    Reply(c, VEK_OK, {std::to_string(n)});
  } else if (op == "WherePools") {
    Lines lines;
    for (const auto& r : cluster_.resources)
      if (r.type == VEK_TYPE_POOL)
        lines.push_back({vekstate::PoolName(r), vekstate::ServerDN(r, cluster_), r.name,
                         std::to_string(r.node), std::to_string(r.state)});
    Reply(c, VEK_OK, {}, lines);
  } else if (op == "ScanForNewDevices" || op == "Rebuild_Database") {
    // Node() gives a const pointer, and the cast lets the node's scan or rebuild counter be
    // raised.
    auto* n = const_cast<XNode*>(self);
    bool scan = op == "ScanForNewDevices";
    ++(scan ? n->scans : n->rebuilds);
    AddLog(scan ? "scan" : "rebuild", n->number, "", "");
    Reply(c, VEK_OK);
  } else if (op == "Rexec") {
    if (req.size() != 3 || !ParseInt(req[1], 0, UINT32_MAX, &v)) return bad();
    // Only the return code is replied here; a started command is followed later through LOG.
    code = Rexec(self->number, static_cast<uint32_t>(v), req[2]);
    Reply(c, code, {vekwire::ReturnText(code)});
  }
}
