// libvekadmin: the write function of the cluster services' control files
// "ClusterConfig.cmd", "ClusterReport.cmd" and "ClusterManage.cmd". The
// administration file system calls it with the text written into the file;
// it asks this node's simulator for the cluster's state and appends the
// reply document to the file's result.
#include <errno.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "vek/veksdk.h"
#include "vekreplies.h"
#include "vekstate.h"
#include "vekwire.h"
#include "zub/afsresult.h"

namespace {

// Appends to the result text, growing it as the file system expects
// (4096 bytes at a time, more for a large piece); the file system frees it.
bool AppendResult(AfsResult* result, const std::string& text) {
  size_t len = text.size();
  size_t used = static_cast<size_t>(result->used);
  size_t capacity = result->capacity > 0 ? static_cast<size_t>(result->capacity) : 0;
  if (capacity < used + len + 1 || !result->text) {
    size_t grow = len + 1 <= 4096 ? 4096 : ((len - 4096) & ~static_cast<size_t>(4095)) + 8192;
    size_t next = capacity + grow;
    if (next > INT32_MAX) return false;
    char* p = static_cast<char*>(realloc(result->text, next));
    if (!p) return false;
    result->text = p;
    result->capacity = static_cast<int32_t>(next);
  }
  std::memcpy(result->text + used, text.data(), len);
  result->used = used + len;
  result->text[used + len] = '\0';
  result->flags |= AFS_RESULT_HAS_DATA;
  return true;
}

// Writes may come in pieces: they gather in the result's working buffer
// until the request is complete.
bool AppendWork(AfsResult* result, const char* data, size_t len) {
  size_t have = result->workLength > 0 ? static_cast<size_t>(result->workLength) : 0;
  if (have + len + 1 > INT32_MAX) return false;
  if (static_cast<size_t>(result->workCapacity) < have + len + 1 || !result->workBuffer) {
    size_t next = have + len + 4096;
    char* p = static_cast<char*>(realloc(result->workBuffer, next));
    if (!p) return false;
    result->workBuffer = p;
    result->workCapacity = static_cast<int32_t>(next);
  }
  std::memcpy(result->workBuffer + have, data, len);
  result->workLength = static_cast<int32_t>(have + len);
  result->workBuffer[have + len] = '\0';
  return true;
}

void ReleaseWork(AfsResult* result) {
  free(result->workBuffer);
  result->workBuffer = nullptr;
  result->workCapacity = 0;
  result->workLength = 0;
}

// The start tag of `name` at or after `from`: position of '<', npos if none.
size_t FindStart(const std::string& text, const std::string& name, size_t from = 0) {
  for (size_t pos = text.find("<" + name, from); pos != std::string::npos;
       pos = text.find("<" + name, pos + 1)) {
    size_t after = pos + 1 + name.size();
    if (after < text.size() && strchr(" \t\r\n/>", text[after])) return pos;
  }
  return std::string::npos;
}

// The content of the element whose start tag is at `start` ("" for an
// empty element); false when the element is not complete.
bool Content(const std::string& text, const std::string& name, size_t start, std::string* content) {
  size_t gt = text.find('>', start);
  if (gt == std::string::npos) return false;
  if (text[gt - 1] == '/') {
    content->clear();
    return true;
  }
  size_t end = text.find("</" + name + ">", gt);
  if (end == std::string::npos) return false;
  *content = text.substr(gt + 1, end - gt - 1);
  return true;
}

// Name of the first element in `text`; "" when there is none.
std::string FirstElement(const std::string& text) {
  for (size_t pos = text.find('<'); pos != std::string::npos; pos = text.find('<', pos + 1)) {
    if (pos + 1 >= text.size() || strchr("/?!", text[pos + 1])) continue;
    size_t end = text.find_first_of(" \t\r\n/>", pos + 1);
    if (end == std::string::npos) return std::string();
    return text.substr(pos + 1, end - pos - 1);
  }
  return std::string();
}

const char* GroupOf(const std::string& parameter) {
  if (parameter == "Config") return "clusterConfig";
  if (parameter == "Report") return "clusterReport";
  if (parameter == "Manage") return "clusterManage";
  return nullptr;
}

// The reply to one complete request.
std::string Serve(const char* group, const std::string& request) {
  using vekadmin::ReplyDocument;
  size_t start = FindStart(request, "vekRequest");
  std::string body;
  if (start == std::string::npos || !Content(request, "vekRequest", start, &body))
    return ReplyDocument("", "", VEK_E_INVALID_PARAMETER, "no vekRequest element", "");
  std::string asked = FirstElement(body);
  if (asked != group)
    return ReplyDocument("", "", VEK_E_INVALID_PARAMETER,
                         "this file serves " + std::string(group) + " requests", "");
  std::string inGroup;
  if (!Content(body, group, FindStart(body, group), &inGroup))
    return ReplyDocument(group, "", VEK_E_INVALID_PARAMETER, "incomplete request", "");
  std::string verb = FirstElement(inGroup);
  if (verb.empty()) return ReplyDocument(group, "", VEK_E_INVALID_PARAMETER, "no verb given", "");

  vekwire::Reply reply;
  int err = vekwire::Transact(vekwire::LocalNodeSocketPath(), {"STATE"}, &reply);
  int code = err == ENOENT || err == ECONNREFUSED ? VEK_E_NOT_JOINED
             : err                               ? VEK_E_NO_SERVICE
                                                 : reply.code;
  vekstate::XCluster cluster;
  if (code == VEK_OK && !vekstate::FromLines(reply.data, &cluster)) code = VEK_E_NO_SERVICE;
  if (code == VEK_OK) {
    const vekstate::XNode* self = cluster.Node(cluster.self);
    if (!self || !self->member) code = VEK_E_NOT_JOINED;
  }
  if (code != VEK_OK) return ReplyDocument(group, verb, code, vekwire::ReturnText(code), "");
  std::string payload;
  if (!vekadmin::VerbPayload(group, verb, cluster, &payload))
    return ReplyDocument(group, verb, VEK_E_NOT_SUPPORTED,
                         "unknown verb " + verb.substr(0, 64), "");
  return ReplyDocument(group, verb, VEK_OK, vekwire::ReturnText(VEK_OK), payload);
}

}  // namespace

// The write function named in the three handler definitions; `param` is
// "Config", "Report" or "Manage". Returns 0 when the reply (or a wait for the
// rest of the request) was recorded, non-zero when the result cannot take it.
extern "C" __attribute__((visibility("default"))) int VEKADM_CommandHandler(
    int paramLength, const char* param, int dataLength, const char* data, char offset,
    AfsResult* result) {
  if (!result) return -1;
  try {
    std::string parameter = param && paramLength > 0
                                ? std::string(param, strnlen(param, static_cast<size_t>(paramLength)))
                                : std::string();
    size_t len = data && dataLength > 0 ? strnlen(data, static_cast<size_t>(dataLength)) : 0;
    if (!AppendWork(result, data ? data : "", len)) return ENOMEM;
    std::string request(result->workBuffer, static_cast<size_t>(result->workLength));
    const char* group = GroupOf(parameter);
    std::string reply;
    if (!group) {
      reply = vekadmin::ReplyDocument("", "", VEK_E_INVALID_PARAMETER,
                                      "unknown control file parameter '" + parameter + "'", "");
    } else {
      size_t start = FindStart(request, "vekRequest");
      std::string body;
      // A request that has begun but not ended waits for the next write.
      if (start != std::string::npos && !Content(request, "vekRequest", start, &body)) return 0;
      reply = Serve(group, request);
    }
    ReleaseWork(result);
    return AppendResult(result, reply) ? 0 : ENOMEM;
  } catch (...) {
    ReleaseWork(result);
    return ENOMEM;
  }
}
