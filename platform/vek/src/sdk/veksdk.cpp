// The SDK's C entry points over CVekClient.
#include "vek/veksdk.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "vekclient.h"

using vekwire::Fields;
using vekwire::ParseInt;
using vekwire::Reply;

// Exports the entry points with C linkage and default visibility, so they stay visible when other
// symbols are hidden.
#define VEK_API extern "C" __attribute__((visibility("default")))

namespace {
// Every entry point: a live handle, no exception across the C boundary.
template <typename F>
_VEK_RETURN Guard(VEK_HANDLE handle, F body) {
  // FromHandle accepts only a non-null pointer whose magic_ still equals kMagic.
  CVekClient* c = CVekClient::FromHandle(handle);
  if (!c) return VEK_E_INVALID_HANDLE;
  // No exception may cross into a C caller. Allocation failure becomes VEK_E_NO_MEMORY and
  // anything else becomes VEK_E_FAILED.
  try {
    return body(*c);
  } catch (const std::bad_alloc&) {
    return VEK_E_NO_MEMORY;
  } catch (...) {
    return VEK_E_FAILED;
  }
}

// Simple requests: one call whose head holds `count` numbers.
_VEK_RETURN Numbers(CVekClient& c, const Fields& request, size_t count, long long min,
                    long long max, long long* out) {
  Reply r;
  _VEK_RETURN code = c.Call(request, &r);
  if (code != VEK_OK) return code;
  // A success reply with too few numbers, or with numbers out of range, is treated as a broken
  // service rather than a caller error.
  if (r.head.size() < count) return VEK_E_NO_SERVICE;
  for (size_t i = 0; i < count; ++i)
    if (!ParseInt(r.head[i], min, max, &out[i])) return VEK_E_NO_SERVICE;
  return VEK_OK;
}

_VEK_RETURN Text(CVekClient& c, const Fields& request, std::string* out) {
  Reply r;
  _VEK_RETURN code = c.Call(request, &r);
  if (code != VEK_OK) return code;
  if (r.head.empty()) return VEK_E_NO_SERVICE;
  *out = r.head[0];
  return VEK_OK;
}

// Requires a NUL within the first VEK_NAME_SIZE bytes, so an accepted name has 1 to
// VEK_NAME_SIZE-1 characters.
bool NameOk(const char* name) {
  return name && name[0] && memchr(name, 0, VEK_NAME_SIZE) != nullptr;
}
}  // namespace

VEK_API _VEK_RETURN VEK_Register(VEK_EVENT_CALLBACK eventCallback, const char* clientName,
                                 VEK_EPOCH_CALLBACK epochCallback, uint32_t flags,
                                 void* reserved, VEK_HANDLE* handle) {
  if (!handle) return VEK_E_INVALID_PARAMETER;
  *handle = nullptr;
  if (!NameOk(clientName) || flags || reserved) return VEK_E_INVALID_PARAMETER;
  try {
    return CVekClient::Register(eventCallback, clientName, epochCallback, handle);
  } catch (const std::bad_alloc&) {
    return VEK_E_NO_MEMORY;
  } catch (...) {
    return VEK_E_FAILED;
  }
}

VEK_API _VEK_RETURN VEK_Deregister(VEK_HANDLE handle) {
  // Returns VEK_OK for any live handle. When called from a callback, the client is freed after
  // that callback returns.
  return Guard(handle, [](CVekClient& c) {
    c.Deregister();
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_Query_Epoch(VEK_HANDLE handle, uint32_t* epoch, uint32_t* memberMask) {
  return Guard(handle, [&](CVekClient& c) {
    if (!memberMask) return VEK_E_INVALID_PARAMETER;
    long long v[2];
    _VEK_RETURN code = Numbers(c, {"Query_Epoch"}, 2, 0, UINT32_MAX, v);
    if (code != VEK_OK) return code;
    if (epoch) *epoch = static_cast<uint32_t>(v[0]);
    *memberMask = static_cast<uint32_t>(v[1]);
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_ListNodes(VEK_HANDLE handle, int32_t slots[VEK_MAX_NODES],
                                  uint32_t* configuredMask) {
  return Guard(handle, [&](CVekClient& c) {
    if (!slots) return VEK_E_INVALID_PARAMETER;
    long long v[VEK_MAX_NODES + 1];
    // The reply head holds VEK_MAX_NODES slot values followed by the configured-node mask.
    _VEK_RETURN code = Numbers(c, {"ListNodes"}, VEK_MAX_NODES + 1, -1, UINT32_MAX, v);
    if (code != VEK_OK) return code;
    for (int i = 0; i < VEK_MAX_NODES; ++i) slots[i] = static_cast<int32_t>(v[i]);
    if (configuredMask) *configuredMask = static_cast<uint32_t>(v[VEK_MAX_NODES]);
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_NodeNumber(VEK_HANDLE handle, uint32_t* number) {
  return Guard(handle, [&](CVekClient& c) {
    if (!number) return VEK_E_INVALID_PARAMETER;
    long long v;
    // A node number outside 0 to VEK_MAX_NODES-1 is reported as a service failure.
    _VEK_RETURN code = Numbers(c, {"NodeNumber"}, 1, 0, VEK_MAX_NODES - 1, &v);
    if (code == VEK_OK) *number = static_cast<uint32_t>(v);
    return code;
  });
}

VEK_API _VEK_RETURN VEK_NodeNumToName(VEK_HANDLE handle, uint32_t number, char* name) {
  return Guard(handle, [&](CVekClient& c) {
    if (!name) return VEK_E_INVALID_PARAMETER;
    std::string text;
    _VEK_RETURN code = Text(c, {"NodeNumToName", std::to_string(number)}, &text);
    if (code != VEK_OK) return code;
    // The copy must fit in VEK_NAME_SIZE bytes including its NUL. A longer name gives
    // VEK_E_BUFFER_TOO_SMALL and leaves the buffer untouched.
    if (text.size() >= VEK_NAME_SIZE) return VEK_E_BUFFER_TOO_SMALL;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_ClusterDN(VEK_HANDLE handle, char* dn) {
  return Guard(handle, [&](CVekClient& c) {
    if (!dn) return VEK_E_INVALID_PARAMETER;
    std::string text;
    _VEK_RETURN code = Text(c, {"ClusterDN"}, &text);
    if (code != VEK_OK) return code;
    if (text.size() >= VEK_DN_SIZE) return VEK_E_BUFFER_TOO_SMALL;
    std::memcpy(dn, text.c_str(), text.size() + 1);
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_ClusterName(VEK_HANDLE handle, char* name, uint32_t* length) {
  return Guard(handle, [&](CVekClient& c) {
    if (!name || !length) return VEK_E_INVALID_PARAMETER;
    std::string text;
    _VEK_RETURN code = Text(c, {"ClusterName"}, &text);
    if (code != VEK_OK) return code;
    // *length comes in as the caller's limit and goes out as the name's length without its NUL.
    // When the buffer is too small, it reports the length needed: a limit of 4 and the name
    // 'alpha' returns 5.
    if (text.size() > *length) {
      *length = static_cast<uint32_t>(text.size());
      return VEK_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(name, text.c_str(), text.size() + 1);
    *length = static_cast<uint32_t>(text.size());
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_ClusterIPAddress(VEK_HANDLE handle, uint32_t* address) {
  return Guard(handle, [&](CVekClient& c) {
    if (!address) return VEK_E_INVALID_PARAMETER;
    std::string text;
    _VEK_RETURN code = Text(c, {"ClusterIPAddress"}, &text);
    if (code != VEK_OK) return code;
    unsigned char b[4];
    if (inet_pton(AF_INET, text.c_str(), b) != 1) return VEK_E_NO_SERVICE;
    *address = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_NumberResources(VEK_HANDLE handle, uint32_t* count) {
  return Guard(handle, [&](CVekClient& c) {
    if (!count) return VEK_E_INVALID_PARAMETER;
    long long v;
    _VEK_RETURN code = Numbers(c, {"NumberResources"}, 1, 0, UINT32_MAX, &v);
    if (code == VEK_OK) *count = static_cast<uint32_t>(v);
    return code;
  });
}

VEK_API _VEK_RETURN VEK_ListResources(VEK_HANDLE handle, uint32_t count, VEK_RESOURCE** records) {
  return Guard(handle, [&](CVekClient& c) {
    // Every record pointer is checked before the request, so a bad array fails without contacting
    // the service.
    if (count && !records) return VEK_E_INVALID_PARAMETER;
    for (uint32_t i = 0; i < count; ++i)
      if (!records[i]) return VEK_E_INVALID_PARAMETER;
    Reply r;
    _VEK_RETURN code = c.Call({"ListResources"}, &r);
    if (code != VEK_OK) return code;
    // A reply with more resources than count fails before any record is touched.
    if (r.data.size() > count) return VEK_E_BUFFER_TOO_SMALL;
    // All count records are reset first, so those beyond the reply end up zeroed, with node and
    // targetNode set to -1.
    for (uint32_t i = 0; i < count; ++i) {
      std::memset(records[i], 0, sizeof(VEK_RESOURCE));
      records[i]->node = records[i]->targetNode = -1;
    }
    for (size_t i = 0; i < r.data.size(); ++i) {
      const Fields& f = r.data[i];
      // Each line is name, revision, type, state and node, as CSimulator::ResourceFields writes
      // them. A malformed line returns VEK_E_NO_SERVICE with the earlier records already filled.
      if (f.size() != 5) return VEK_E_NO_SERVICE;
      long long v[4];
      if (!ParseInt(f[1], 0, UINT32_MAX, &v[0]) || !ParseInt(f[2], 0, 2, &v[1]) ||
          !ParseInt(f[3], 0, 9, &v[2]) || !ParseInt(f[4], -1, 31, &v[3]))
        return VEK_E_NO_SERVICE;
      VEK_RESOURCE* rec = records[i];
      // Copying at most VEK_NAME_SIZE - 1 bytes keeps the final NUL from the memset and cuts
      // longer names.
      std::strncpy(rec->name, f[0].c_str(), VEK_NAME_SIZE - 1);
      rec->revision = static_cast<uint32_t>(v[0]);
      rec->type = static_cast<uint32_t>(v[1]);
      rec->state = static_cast<int32_t>(v[2]);
      rec->node = static_cast<int32_t>(v[3]);
    }
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_ResourceControl(VEK_HANDLE handle, int operation, VEK_RESOURCE* resource,
                                        uint32_t flags) {
  return Guard(handle, [&](CVekClient& c) {
    if (!resource || flags || !NameOk(resource->name)) return VEK_E_INVALID_PARAMETER;
    // Only an online request carries the caller's target node; every other operation sends -1.
    int target = operation == VEK_OP_ONLINE ? resource->targetNode : -1;
    Reply r;
    _VEK_RETURN code = c.Call({"ResourceControl", std::to_string(operation), resource->name,
                               std::to_string(target)},
                              &r);
    if (code != VEK_OK) return code;
    long long v[4];
    // head[0] is not read. Fields 1 to 4 give the revision, type, state and node copied back, so
    // the caller's name stays as it was passed.
    if (r.head.size() != 5 || !ParseInt(r.head[1], 0, UINT32_MAX, &v[0]) ||
        !ParseInt(r.head[2], 0, 2, &v[1]) || !ParseInt(r.head[3], 0, 9, &v[2]) ||
        !ParseInt(r.head[4], -1, 31, &v[3]))
      return VEK_E_NO_SERVICE;
    resource->revision = static_cast<uint32_t>(v[0]);
    resource->type = static_cast<uint32_t>(v[1]);
    resource->state = static_cast<int32_t>(v[2]);
    resource->node = static_cast<int32_t>(v[3]);
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_NumPools(VEK_HANDLE handle, uint32_t* count) {
  return Guard(handle, [&](CVekClient& c) {
    if (!count) return VEK_E_INVALID_PARAMETER;
    long long v;
    _VEK_RETURN code = Numbers(c, {"NumPools"}, 1, 0, UINT32_MAX, &v);
    if (code == VEK_OK) *count = static_cast<uint32_t>(v);
    return code;
  });
}

namespace {
// Pool texts travel as bytes; each byte becomes one wide character.
void Widen(const std::string& text, wchar_t* out) {
  // Copies at most VEK_NAME_SIZE - 1 bytes and always terminates. Each byte passes through
  // unsigned char, so byte 0xE9 becomes wide character 0xE9 rather than a negative value.
  size_t n = text.size() < VEK_NAME_SIZE - 1 ? text.size() : VEK_NAME_SIZE - 1;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = 0;
}
}  // namespace

VEK_API _VEK_RETURN VEK_WherePools(VEK_HANDLE handle, uint32_t count, VEK_POOL* pools) {
  return Guard(handle, [&](CVekClient& c) {
    if (count && !pools) return VEK_E_INVALID_PARAMETER;
    Reply r;
    _VEK_RETURN code = c.Call({"WherePools"}, &r);
    if (code != VEK_OK) return code;
    if (r.data.size() > count) return VEK_E_BUFFER_TOO_SMALL;
    // Unused entries are zeroed here, and their node is set to -1 after the loop.
    if (count) std::memset(pools, 0, sizeof(VEK_POOL) * count);
    for (size_t i = 0; i < r.data.size(); ++i) {
      const Fields& f = r.data[i];
      long long v[2];
      // Each line is pool name, server DN, resource name, node and state.
      if (f.size() != 5 || !ParseInt(f[3], -1, 31, &v[0]) || !ParseInt(f[4], 0, 9, &v[1]))
        return VEK_E_NO_SERVICE;
      Widen(f[0], pools[i].poolName);
      Widen(f[1], pools[i].serverDN);
      std::strncpy(pools[i].resourceName, f[2].c_str(), VEK_NAME_SIZE - 1);
      pools[i].node = static_cast<int32_t>(v[0]);
      pools[i].state = static_cast<int32_t>(v[1]);
    }
    for (size_t i = r.data.size(); i < count; ++i) pools[i].node = -1;
    return VEK_OK;
  });
}

VEK_API _VEK_RETURN VEK_ScanForNewDevices(VEK_HANDLE handle) {
  return Guard(handle, [](CVekClient& c) {
    Reply r;
    // Only the return code matters; the reply head and data are ignored.
    return c.Call({"ScanForNewDevices"}, &r);
  });
}

VEK_API _VEK_RETURN VEK_Rebuild_Database(VEK_HANDLE handle) {
  return Guard(handle, [](CVekClient& c) {
    Reply r;
    return c.Call({"Rebuild_Database"}, &r);
  });
}

VEK_API _VEK_RETURN VEK_Rexec(VEK_HANDLE handle, uint32_t nodeMask, const char* commandLine) {
  return Guard(handle, [&](CVekClient& c) {
    if (!commandLine) return VEK_E_INVALID_PARAMETER;
    Reply r;
    // The mask is sent in decimal and the command line as one field. JoinLine escapes any tabs or
    // line feeds in it.
    return c.Call({"Rexec", std::to_string(nodeMask), commandLine}, &r);
  });
}
